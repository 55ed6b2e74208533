// The seven gauge routines forward to the host in the order and with the
// arguments the host relies on, for a gauge with every frame addition and
// for one with none.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/runtime/gauge.h"
#include "tests/support/module_paths.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/trace_view.h"

using gaugetest::address_bits;
using gaugetest::Call;
using gaugetest::module_calls;

namespace {

// Laid over the fixture's FixtureRecords symbol by a plain cast, so the order and types of these
// fields must match what the fixture exports. A mismatch would go unnoticed here and give the
// tests wrong addresses to compare.
struct FIXTURE_RECORDS {
  MOUSERECT* mouse_list;
  MODULE_VAR* light_var;
  MODULE_VAR* direction_var;
};

// Kept at namespace scope because a table slot holds a plain function pointer, which can carry no
// state of its own.
int calls_through_moved = 0;

// Counts the call, then passes it to the host's own table. Only a copy of that table is ever
// pointed here, so the forward cannot come back to this function.
void GAUGE_CALL update_through_moved_table(ELEMENT_HEADER* root) {
  ++calls_through_moved;
  gaugehost::Host::current().panels()->element_list_update(root);
}

// Builds a fresh host and a loaded fixture for each test. The order of the members matters: gauge
// needs host, and records, root and header are read out of gauge. They are destroyed in reverse,
// so the gauge goes while its host still stands.
class FrameFixture : public ::testing::Test {
 protected:
  gaugehost::Host host;
  gaugehost::Gauge gauge{host, gaugetest::fixture_path("frame_fixture")};
  const FIXTURE_RECORDS& records =
      *static_cast<const FIXTURE_RECORDS*>(gauge.library().symbol("FixtureRecords"));
  const uint64_t root = address_bits(gauge.root());
  const uint64_t header = address_bits(&gauge.header());

  // The cast holds only while the fixture's root element is a static image. Call it after install
  // and check for null, as the size inside it is what the mouse list is given.
  const LOADED_IMAGE* background_image() const {
    return reinterpret_cast<const ELEMENT_STATIC_IMAGE*>(gauge.root())->loaded_image;
  }
};

TEST_F(FrameFixture, EveryRoutineForwardsInOrderWithItsAdditions) {
  ASSERT_EQ(gauge.import_table().panels, host.panels()) << "the service table is written before any call";
  const RESOURCE_HANDLE handle = gauge.library().resource_handle();

  gauge.module_init();
  EXPECT_TRUE(module_calls(host).empty()) << "module_init does nothing";

  // The mark is the trace's length so far, so that module_calls leaves out everything recorded
  // earlier.
  size_t mark = host.trace().size();
  gauge.query();
  EXPECT_EQ(module_calls(host, mark), (std::vector<Call>{{"element_list_query", {root}}}));

  mark = host.trace().size();
  gauge.install(handle);
  ASSERT_NE(background_image(), nullptr);
  // The trace holds arguments as numbers, so this is the address of the size inside the loaded
  // image and not a copy of the size. It has to be taken after install.
  const uint64_t size = address_bits(&background_image()->size);
  EXPECT_EQ(module_calls(host, mark),
            (std::vector<Call>{
                {"element_list_install", {root, handle}},
                {"lookup_var", {address_bits(records.light_var)}},
                {"mouse_list_install", {address_bits(records.mouse_list), header, size}},
                {"mouse_list_register", {address_bits(records.mouse_list), header}},
            }));

  mark = host.trace().size();
  gauge.initialize();
  EXPECT_EQ(module_calls(host, mark), (std::vector<Call>{
                                          {"element_list_initialize", {root}},
                                          {"initialize_var", {address_bits(records.direction_var)}},
                                      }));

  mark = host.trace().size();
  gauge.update();
  gauge.generate(7);
  gauge.draw();
  EXPECT_EQ(module_calls(host, mark), (std::vector<Call>{
                                          {"element_list_update", {root}},
                                          {"element_list_generate", {root, 7}},
                                          {"element_list_plot", {root}},
                                      }));

  // Teardown mirrors install: the mouse list, which was handed a pointer into the background's
  // image, is unregistered before the elements are killed.
  mark = host.trace().size();
  gauge.kill();
  EXPECT_EQ(module_calls(host, mark),
            (std::vector<Call>{
                {"mouse_list_unregister", {address_bits(records.mouse_list), header}},
                {"element_list_kill", {root}},
            }));
  gauge.module_deinit();
  // The message is evaluated only when the expectation fails, so front() is not reached on an
  // empty list.
  EXPECT_TRUE(host.problems().empty()) << host.problems().front();
}

// The values sit around the sign bit, where a wrong type on the way would show: 0x80000000 widened
// as a signed number would arrive as 0xFFFFFFFF80000000.
TEST_F(FrameFixture, HandleAndPhasePassBitForBit) {
  std::vector<RESOURCE_HANDLE> handles{0, 1, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xDEADBEEFu};
  // With a 4-byte handle the cast would only repeat 0xFFFFFFFF, so the all-ones 64-bit value is
  // added just where it fits.
  if (sizeof(RESOURCE_HANDLE) == 8) handles.push_back(static_cast<RESOURCE_HANDLE>(0xFFFFFFFFFFFFFFFFull));
  for (RESOURCE_HANDLE handle : handles) {
    const size_t mark = host.trace().size();
    gauge.install(handle);
    EXPECT_EQ(module_calls(host, mark).front(), (Call{"element_list_install", {root, handle}}));
    gauge.kill();
  }
  for (UINT32 phase : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    const size_t mark = host.trace().size();
    gauge.generate(phase);
    EXPECT_EQ(module_calls(host, mark), (std::vector<Call>{{"element_list_generate", {root, phase}}}));
  }
}

TEST_F(FrameFixture, MouseListSizeIsTheBackgroundsLoadedSize) {
  gauge.install();
  // Call 2 is mouse_list_install, after element_list_install and lookup_var, and its argument 2 is
  // the size. The recorded number is turned back into a pointer and must be read before kill.
  const auto* size = reinterpret_cast<const IMAGE_SIZE*>(module_calls(host).at(2).args.at(2));
  EXPECT_EQ(size->width, 33);
  EXPECT_EQ(size->height, 17);
  gauge.kill();
}

TEST_F(FrameFixture, ServiceTableIsReadAfreshAtEveryCall) {
  gauge.install();
  // The host moves its table; the next call must go through the new one.
  static PANELS moved;
  // The whole table is copied first, so that every slot but the replaced one still reaches the
  // host.
  moved = *host.panels();
  moved.element_list_update = update_through_moved_table;
  gauge.import_table().panels = &moved;
  gauge.update();
  EXPECT_EQ(calls_through_moved, 1);
  gauge.import_table().panels = host.panels();
  gauge.kill();
}

TEST_F(FrameFixture, ClicksSendTheAreasEventOrCallItsFunction) {
  gauge.install();
  EXPECT_EQ(gauge.click(5, 9), std::optional<size_t>(1));
  EXPECT_EQ(gauge.click(15, 4), std::optional<size_t>(2));
  ASSERT_EQ(host.events().size(), 2u);
  EXPECT_EQ(host.events()[0].id, 0x1234u);
  EXPECT_FALSE(host.events()[0].from_module);
  EXPECT_EQ(host.events()[1].id, 0x4321u);
  // The area's function packs the click it was given into the value as x * 1000 + y, so (15, 4)
  // arrives as 15004.
  EXPECT_EQ(host.events()[1].value, 15u * 1000 + 4);
  EXPECT_TRUE(host.events()[1].from_module);
  EXPECT_EQ(gauge.click(40, 4), std::nullopt) << "outside every area";
  EXPECT_EQ(gauge.click(-1, 4), std::nullopt);
  EXPECT_EQ(host.events().size(), 2u);
  gauge.kill();
  EXPECT_EQ(gauge.click(5, 9), std::nullopt) << "an unregistered list answers nothing";
}

#if !defined(_WIN32)
// Host and gauge are built inside the statement, so they live only in the child process that
// EXPECT_EXIT ends with status 86.
TEST(FrameTrap, AnUnofferedSlotIsReportedWithItsNumber) {
  EXPECT_EXIT(
      {
        gaugehost::Host host;
        gaugehost::Gauge gauge(host, gaugetest::fixture_path("frame_fixture"));
        gauge.install();
        gauge.click(25, 5);
      },
      ::testing::ExitedWithCode(86), "called host service slot 30");
}

// A module that calls a service after its host is gone (a thread of its own
// left running) is stopped with the same status, in one line.
TEST(FrameTrap, AServiceCalledAfterTheHostIsGoneStopsTheProcess) {
  // The table is copied by value so that its function pointers can still be called once the host
  // has gone out of scope. The anchors in the pattern let nothing else appear on standard error.
  EXPECT_EXIT(
      {
        PANELS table{};
        {
          gaugehost::Host host;
          table = *host.panels();
        }
        table.element_list_query(nullptr);
      },
      ::testing::ExitedWithCode(86), "^gaugehost: a module called the host after it was gone\n$");
}

// The same module with a background of another size hands that size on.
TEST(FrameSize, AnotherBackgroundMovesTheSizeArgument) {
  namespace fs = std::filesystem;
  // Made before the gauge, so removed only once the gauge has let it go.
  const gaugetest::ScratchDir scratch("gauge_frame_size");
  const fs::path& dir = scratch.path();
  fs::create_directories(dir / "frame_fixture.bitmaps");
  // The module is copied next to its own bitmaps folder, so that it finds the new background
  // there.
  fs::copy_file(gaugetest::fixture_path("frame_fixture"), dir / "frame_fixture.so");
  // A 90 x 45 8-bit bitmap.
  const int w = 90, h = 45, stride = 92;
  // File header, info header, 256 palette entries of 4 bytes, then the pixels. A row of 90 bytes
  // is padded to 92, a multiple of 4, so the file has 14 + 40 + 1024 + 4140 = 5218 bytes.
  std::vector<uint8_t> bmp(14 + 40 + 1024 + static_cast<size_t>(stride * h), 0);
  // Copied bytewise because the header fields lie at offsets such as 14 and 18, which are not
  // aligned for a 32-bit store.
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bmp[at], &v, 4); };
  bmp[0] = 'B', bmp[1] = 'M';
  put32(14, 40), put32(18, w), put32(22, h), bmp[26] = 1, bmp[28] = 8;
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the gauge loads.
  std::ofstream(dir / "frame_fixture.bitmaps" / "4096.bmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));

  gaugehost::Host host;
  gaugehost::Gauge gauge(host, (dir / "frame_fixture.so").string());
  gauge.install();
  const auto* size = reinterpret_cast<const IMAGE_SIZE*>(module_calls(host).at(2).args.at(2));
  EXPECT_EQ(size->width, 90);
  EXPECT_EQ(size->height, 45);
  gauge.kill();
  EXPECT_TRUE(host.problems().empty());
}
#endif

}  // namespace
