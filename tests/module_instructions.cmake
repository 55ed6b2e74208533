# Fails unless every instruction in the code of each module runs on an i586
# with an x87: no MMX, SSE or 3DNow!, no cmov, fcmov, fcomi or fucomi, and
# nothing else a later processor brought. The modules' own code and whatever
# the linker put beside it (libgcc's helpers) are read alike: the whole of
# every executable section, disassembled.
#
#   cmake -DOBJDUMP=<i686 objdump> -DMODULES=<file;file...> -P module_instructions.cmake
cmake_minimum_required(VERSION 3.25)

# Every mnemonic of the Pentium's integer and x87 instruction sets, as the
# disassembler names them in Intel syntax, less the system instructions no
# module has a use for.
set(allowed
  aaa aad aam aas adc add and bsf bsr bswap bt btc btr bts call cbw cdq clc cld cmc cmp
  cmps cmpxchg cmpxchg8b cwd cwde daa das dec div enter idiv imul inc int3 ja jae jb jbe
  je jecxz jg jge jl jle jmp jne jno jnp jns jo jp js lahf lea leave lods loop loope loopne
  mov movs movsx movzx mul neg nop not or pop popa popf push pusha pushf rcl rcr ret rol
  ror sahf sar sbb scas seta setae setb setbe sete setg setge setl setle setne setno setnp
  setns seto setp sets shl shld shr shrd stc std stos sub test xadd xchg xlat xor
  f2xm1 fabs fadd faddp fbld fbstp fchs fcom fcomp fcompp fcos fdecstp fdiv fdivp fdivr
  fdivrp ffree fiadd ficom ficomp fidiv fidivr fild fimul fincstp fist fistp fisub fisubr
  fld fld1 fldcw fldenv fldl2e fldl2t fldlg2 fldln2 fldpi fldz fmul fmulp fnclex fninit
  fnop fnsave fnstcw fnstenv fnstsw fpatan fprem fprem1 fptan frndint frstor fscale fsin
  fsincos fsqrt fst fstp fsub fsubp fsubr fsubrp ftst fucom fucomp fucompp fwait fxam fxch
  fxtract fyl2x fyl2xp1)
set(prefixes rep repz repnz repe repne lock cs ds es fs gs ss)

# The linker ends the code with the constructor and destructor lists of the
# C++ start-up, each -1 then 0: data, not instructions.
set(constructor_lists "ffffffff00000000ffffffff00000000")

set(failures 0)
foreach(module IN LISTS MODULES)
  if(module STREQUAL "")
    continue()
  endif()
  if(NOT EXISTS "${module}")
    message(SEND_ERROR "${module}: no such file")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  execute_process(COMMAND "${OBJDUMP}" -h "${module}" OUTPUT_VARIABLE headers RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "${module}: ${OBJDUMP} -h failed")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  # "  0 .text  00001d6c  6b641000  6b641000  00000400  2**2" and, on the next
  # line, the flags.
  string(REGEX MATCHALL "[0-9]+ ([^ \n]+) +([0-9a-f]+) +([0-9a-f]+) +[0-9a-f]+ +[0-9a-f]+ +[0-9*]+\n[^\n]*" sections "${headers}")
  set(code_sections 0)
  set(bad "")
  set(count 0)
  foreach(section IN LISTS sections)
    if(NOT section MATCHES "CODE")
      continue()
    endif()
    string(REGEX MATCH "^[0-9]+ ([^ \n]+) +([0-9a-f]+) +([0-9a-f]+)" _ "${section}")
    set(name "${CMAKE_MATCH_1}")
    math(EXPR size "0x${CMAKE_MATCH_2}")
    math(EXPR start "0x${CMAKE_MATCH_3}")
    math(EXPR end "${start} + ${size}")
    math(EXPR code_sections "${code_sections} + 1")

    # The last 16 bytes: the lists, if that is what they are.
    if(size GREATER_EQUAL 16)
      math(EXPR tail "${end} - 16" OUTPUT_FORMAT HEXADECIMAL)
      execute_process(COMMAND "${OBJDUMP}" -s -j "${name}" --start-address=${tail} "${module}"
        OUTPUT_VARIABLE dump)
      string(REGEX MATCHALL "\n [0-9a-f]+ (([0-9a-f]+ ?)+)" rows "${dump}")
      set(tail_bytes "")
      foreach(row IN LISTS rows)
        string(REGEX MATCH "^\n [0-9a-f]+ (([0-9a-f]+ ?)+)" _ "${row}")
        string(REPLACE " " "" row_bytes "${CMAKE_MATCH_1}")
        string(APPEND tail_bytes "${row_bytes}")
      endforeach()
      if(tail_bytes STREQUAL constructor_lists)
        set(end "${tail}")
      endif()
    endif()

    math(EXPR start_hex "${start}" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR end_hex "${end}" OUTPUT_FORMAT HEXADECIMAL)
    execute_process(COMMAND "${OBJDUMP}" -d -M intel -j "${name}" --start-address=${start_hex}
      --stop-address=${end_hex} "${module}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(SEND_ERROR "${module}: ${OBJDUMP} -d failed")
      math(EXPR failures "${failures} + 1")
      continue()
    endif()
    # "6b641000:\t55                   \tpush   ebp": address, bytes, instruction.
    # A long instruction's bytes continue on lines without an instruction.
    string(REGEX MATCHALL "\n *[0-9a-f]+:\t[0-9a-f ]+\t[^\n]*" lines "${listing}")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "\t([^\t]*)$" _ "${line}")
      string(STRIP "${CMAKE_MATCH_1}" instruction)
      string(REGEX MATCHALL "[^ ]+" words "${instruction}")
      set(mnemonic "")
      foreach(word IN LISTS words)
        if(NOT word IN_LIST prefixes)
          set(mnemonic "${word}")
          break()
        endif()
      endforeach()
      math(EXPR count "${count} + 1")
      if(NOT mnemonic IN_LIST allowed OR instruction MATCHES "[^a-z]x?mm[0-7]")
        string(STRIP "${line}" line)
        list(APPEND bad "${line}")
      endif()
    endforeach()
  endforeach()

  list(LENGTH bad bad_count)
  if(code_sections EQUAL 0 OR count EQUAL 0)
    message(SEND_ERROR "${module}: no code found")
    math(EXPR failures "${failures} + 1")
  elseif(bad_count GREATER 0)
    list(SUBLIST bad 0 20 shown)
    list(JOIN shown "\n  " shown)
    message(SEND_ERROR "${module}: ${bad_count} of ${count} instructions are not i586/x87:\n  ${shown}")
    math(EXPR failures "${failures} + 1")
  else()
    message(STATUS "${module}: ${count} instructions, all i586/x87")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} module(s) use instructions beyond the i586 and its x87")
endif()
