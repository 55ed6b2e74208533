#include "wayhelm/waypoints.h"

constinit const char waypoint_name[WAYPOINT_COUNT][12] = {
    "ABBEVILLE",  // 0
    "ALPS 3   ",  // 1
    "ALTENO   ",  // 2
    "ANGEL LK ",  // 3
    "ARK ROYAL",  // 4
    "ASCH     ",  // 5
    "ATHIS    ",  // 6
    "AUDEMBERT",  // 7
    "AZEVILLE ",  // 8
    "BELLOWS  ",  // 9
    "BERNE    ",  // 10
    "BIGGIN HL",  // 11
    "BODNEY   ",  // 12
    "BOISSY   ",  // 13
    "BONN-HANG",  // 14
    "BOXTED   ",  // 15
    "BRADSHAW ",  // 16
    "BRAVO    ",  // 17
    "BROOKLNDS",  // 18
    "CAEN     ",  // 19
    "CALAIS   ",  // 20
    "CAMBRAI  ",  // 21
    "CT BERLIN",  // 22
    "CT LONDON",  // 23
    "CT PARIS ",  // 24
    "CHERBOURG",  // 25
    "COLTISHAL",  // 26
    "CROYDON  ",  // 27
    "CSS HOME ",  // 28
    "DEELEN   ",  // 29
    "DENAIN   ",  // 30
    "DUXFORD  ",  // 31
    "ETAPLES  ",  // 32
    "EUTINGEN ",  // 33
    "EWA FIELD",  // 34
    "FORD ISL ",  // 35
    "FOWLMERE ",  // 36
    "GRAVESEND",  // 37
    "GUERNSEY ",  // 38
    "GUINES   ",  // 39
    "GUYANCOUR",  // 40
    "HALEIWA  ",  // 41
    "HALESWRTH",  // 42
    "HAWKINGE ",  // 43
    "HENDERSON",  // 44
    "HICKHAM  ",  // 45
    "HILO     ",  // 46
    "HORNCHRCH",  // 47
    "ILLESHEIM",  // 48
    "INTERLAKN",  // 49
    "IN INSERT",  // 50
    "JOHNSTON ",  // 51
    "JUVAINCRT",  // 52
    "KALAUPAPA",  // 53
    "KANEOHE  ",  // 54
    "KAUAI    ",  // 55
    "KENLEY   ",  // 56
    "KITZINGEN",  // 57
    "LAKEN    ",  // 58
    "LAON     ",  // 59
    "LE HAVRE ",  // 60
    "LEIPHEIM ",  // 61
    "LIESTON  ",  // 62
    "LILLE    ",  // 63
    "LUCERNE  ",  // 64
    "LUTON    ",  // 65
    "MANSTON  ",  // 66
    "MARTLESHM",  // 67
    "MD WALLOP",  // 68
    "MOLOKAI  ",  // 69
    "MONCHENGL",  // 70
    "NIIHAU   ",  // 71
    "NORTHOLT ",  // 72
    "OLDENBURG",  // 73
    "PAVUVU   ",  // 74
    "PEARL CTY",  // 75
    "PLANTLUNN",  // 76
    "POOH     ",  // 77
    "RAF BASE ",  // 78
    "RAPTOR   ",  // 79
    "RENNES   ",  // 80
    "ROCHFORD ",  // 81
    "ROTENBURG",  // 82
    "ST OMER  ",  // 83
    "SANIKA   ",  // 84
    "SCHONGAU ",  // 85
    "SCHONGAU5",  // 86
    "STEEPLE M",  // 87
    "STENDAL  ",  // 88
    "TANGMERE ",  // 89
    "THALHEIM ",  // 90
    "TRIGUEVIL",  // 91
    "VANNES   ",  // 92
    "VARRELBUS",  // 93
    "VELIZY   ",  // 94
    "WARMWELL ",  // 95
    "WELZOW   ",  // 96
    "W MALLING",  // 97
    "W MAUI   ",  // 98
    "WHEELER  ",  // 99
    "WOENSDREC",  // 100
    "YK LIQUOR",  // 101
};

constinit const SINT32 waypoint_latitude[WAYPOINT_COUNT] = {
    5574463,   // 0 ABBEVILLE
    5233447,   // 1 ALPS 3
    5760699,   // 2 ALTENO
    5171553,   // 3 ANGEL LK
    5498555,   // 4 ARK ROYAL
    5671147,   // 5 ASCH
    5426752,   // 6 ATHIS
    5656947,   // 7 AUDEMBERT
    5490189,   // 8 AZEVILLE
    2367513,   // 9 BELLOWS
    5214554,   // 10 BERNE
    5701275,   // 11 BIGGIN HL
    5841609,   // 12 BODNEY
    5480064,   // 13 BOISSY
    5639505,   // 14 BONN-HANG
    5773479,   // 15 BOXTED
    2196341,   // 16 BRADSHAW
    5197947,   // 17 BRAVO
    5669572,   // 18 BROOKLNDS
    5461419,   // 19 CAEN
    5665559,   // 20 CALAIS
    5569524,   // 21 CAMBRAI
    5835033,   // 22 CT BERLIN
    5723532,   // 23 CT LONDON
    5425085,   // 24 CT PARIS
    5512971,   // 25 CHERBOURG
    5863835,   // 26 COLTISHAL
    5711092,   // 27 CROYDON
    5225050,   // 28 CSS HOME
    5791939,   // 29 DEELEN
    5596720,   // 30 DENAIN
    5782370,   // 31 DUXFORD
    5615396,   // 32 ETAPLES
    5439779,   // 33 EUTINGEN
    2369458,   // 34 EWA FIELD
    2371403,   // 35 FORD ISL
    5791816,   // 36 FOWLMERE
    5712697,   // 37 GRAVESEND
    5498771,   // 38 GUERNSEY
    5655743,   // 39 GUINES
    5416102,   // 40 GUYANCOUR
    2398599,   // 41 HALEIWA
    5819444,   // 42 HALESWRTH
    5693373,   // 43 HAWKINGE
    -1045430,  // 44 HENDERSON
    2366525,   // 45 HICKHAM
    2190661,   // 46 HILO
    5725662,   // 47 HORNCHRCH
    5497876,   // 48 ILLESHEIM
    5189488,   // 49 INTERLAKN
    5186093,   // 50 IN INSERT
    1858412,   // 51 JOHNSTON
    5375786,   // 52 JUVAINCRT
    2351862,   // 53 KALAUPAPA
    2379429,   // 54 KANEOHE
    2432679,   // 55 KAUAI
    5704239,   // 56 KENLEY
    5527047,   // 57 KITZINGEN
    5203009,   // 58 LAKEN
    5503803,   // 59 LAON
    5507569,   // 60 LE HAVRE
    5387239,   // 61 LEIPHEIM
    5809319,   // 62 LIESTON
    5619193,   // 63 LILLE
    5235330,   // 64 LUCERNE
    5764743,   // 65 LUTON
    5660836,   // 66 MANSTON
    5784129,   // 67 MARTLESHM
    5683525,   // 68 MD WALLOP
    2350319,   // 69 MOLOKAI
    5691737,   // 70 MONCHENGL
    2428542,   // 71 NIIHAU
    5727175,   // 72 NORTHOLT
    5913288,   // 73 OLDENBURG
    -1000545,  // 74 PAVUVU
    2376990,   // 75 PEARL CTY
    5824723,   // 76 PLANTLUNN
    1956515,   // 77 POOH
    5710721,   // 78 RAF BASE
    5248604,   // 79 RAPTOR
    5340873,   // 80 RENNES
    5736559,   // 81 ROCHFORD
    5898594,   // 82 ROTENBURG
    5637684,   // 83 ST OMER
    -1014869,  // 84 SANIKA
    5318461,   // 85 SCHONGAU
    5203009,   // 86 SCHONGAU5
    5784438,   // 87 STEEPLE M
    5855778,   // 88 STENDAL
    5650063,   // 89 TANGMERE
    5416164,   // 90 THALHEIM
    5479693,   // 91 TRIGUEVIL
    5298118,   // 92 VANNES
    5880597,   // 93 VARRELBUS
    5420146,   // 94 VELIZY
    5633208,   // 95 WARMWELL
    5736065,   // 96 WELZOW
    5697911,   // 97 W MALLING
    2328617,   // 98 W MAUI
    2385633,   // 99 WHEELER
    5717358,   // 100 WOENSDREC
    5167725,   // 101 YK LIQUOR
};

constinit const SINT32 waypoint_longitude[WAYPOINT_COUNT] = {
    21229599,     // 0 ABBEVILLE
    117988982,    // 1 ALPS 3
    164295755,    // 2 ALTENO
    88258927,     // 3 ANGEL LK
    -29226325,    // 4 ARK ROYAL
    66055006,     // 5 ASCH
    5348825,      // 6 ATHIS
    20497201,     // 7 AUDEMBERT
    -14750694,    // 8 AZEVILLE
    -1881285154,  // 9 BELLOWS
    89770119,     // 10 BERNE
    347972,       // 11 BIGGIN HL
    11678599,     // 12 BODNEY
    22830270,     // 13 BOISSY
    86774247,     // 14 BONN-HANG
    10757302,     // 15 BOXTED
    -1855919661,  // 16 BRADSHAW
    95619361,     // 17 BRAVO
    9328961,      // 18 BROOKLNDS
    -5116844,     // 19 CAEN
    23605750,     // 20 CALAIS
    38943025,     // 21 CAMBRAI
    159579908,    // 22 CT BERLIN
    -1332235,     // 23 CT LONDON
    27423499,     // 24 CT PARIS
    -18684433,    // 25 CHERBOURG
    16420959,     // 26 COLTISHAL
    -1517820,     // 27 CROYDON
    102618567,    // 28 CSS HOME
    70326775,     // 29 DEELEN
    40146014,     // 30 DENAIN
    1832652,      // 31 DUXFORD
    19734977,     // 32 ETAPLES
    104312030,    // 33 EUTINGEN
    -1885212265,  // 34 EWA FIELD
    -1884148466,  // 35 FORD ISL
    1116824,      // 36 FOWLMERE
    4099440,      // 37 GRAVESEND
    -30439255,    // 38 GUERNSEY
    22730849,     // 39 GUINES
    24427626,     // 40 GUYANCOUR
    -1885205637,  // 41 HALEIWA
    17355512,     // 42 HALESWRTH
    15877460,     // 43 HAWKINGE
    1910895905,   // 44 HENDERSON
    -1883651363,  // 45 HICKHAM
    -1849957742,  // 46 HILO
    2856683,      // 47 HORNCHRCH
    124371781,    // 48 ILLESHEIM
    93558041,     // 49 INTERLAKN
    89876167,     // 50 IN INSERT
    -2022763896,  // 51 JOHNSTON
    72020239,     // 52 JUVAINCRT
    -1872373760,  // 53 KALAUPAPA
    -1881805455,  // 54 KANEOHE
    -1902388821,  // 55 KAUAI
    -801992,      // 56 KENLEY
    122201099,    // 57 KITZINGEN
    91851322,     // 58 LAKEN
    43542882,     // 59 LAON
    1799512,      // 60 LE HAVRE
    121853127,    // 61 LEIPHEIM
    18631409,     // 62 LIESTON
    37014267,     // 63 LILLE
    98529068,     // 64 LUCERNE
    -4447412,     // 65 LUTON
    -26614878,    // 66 MANSTON
    15327333,     // 67 MARTLESHM
    -18316577,    // 68 MD WALLOP
    -1874232924,  // 69 MOLOKAI
    77723664,     // 70 MONCHENGL
    -1910083970,  // 71 NIIHAU
    -5103588,     // 72 NORTHOLT
    99168674,     // 73 OLDENBURG
    1898153506,   // 74 PAVUVU
    -1884612428,  // 75 PEARL CTY
    89060919,     // 76 PLANTLUNN
    -1829278270,  // 77 POOH
    10051417,     // 78 RAF BASE
    104885355,    // 79 RAPTOR
    -20772265,    // 80 RENNES
    8563422,      // 81 ROCHFORD
    112222591,    // 82 ROTENBURG
    26339815,     // 83 ST OMER
    1899813829,   // 84 SANIKA
    129283155,    // 85 SCHONGAU
    125442208,    // 86 SCHONGAU5
    -2223706,     // 87 STEEPLE M
    141823399,    // 88 STENDAL
    -8344697,     // 89 TANGMERE
    126853980,    // 90 THALHEIM
    5060505,      // 91 TRIGUEVIL
    -32908198,    // 92 VANNES
    95563022,     // 93 VARRELBUS
    26101206,     // 94 VELIZY
    -27761529,    // 95 WARMWELL
    169873247,    // 96 WELZOW
    5047249,      // 97 W MALLING
    -1868456591,  // 98 W MAUI
    -1885026680,  // 99 WHEELER
    51817985,     // 100 WOENSDREC
    92434589,     // 101 YK LIQUOR
};
