// The Windows desktop: its pure parts, text recognition apart from the engine,
// and the rest against a real screen (Wine and Xvfb here) with a window
// titled "Roblox" that the test makes and whose input it records.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "base/wide_win.h"
#include "desktop/platform.h"
#include "desktop/win/win_desktop.h"
#include "engine/engine.h"
#include "support/scoped_env.h"
#include "support/test_run.h"

// After our headers: windows.h defines `near`, a name of the pixel tests.
#include <windows.h>

#include "base/dll_win.h"
#include "desktop/win/winrt_abi.h"

namespace quarv::win {
namespace {

// ---- Plain operations and texts ----

TEST(WinPlain, InfoAndMachineTexts) {
  WinDesktop d(std::make_shared<desktop::KeyState>());
  EXPECT_EQ(d.info(), (PlatformInfo{"win32", "Ctrl+Shift+H", 0.0, 0.15, false, true}));
  EXPECT_EQ(d.save_picture({1, 2, 3}, "finds", "x"), std::nullopt);
  EXPECT_EQ(d.own_window_rect(), std::nullopt);
  EXPECT_EQ(d.screenshot_scale(), 1.0);
  // No thread feeds this key state, so there is no last key to count from and the answer is
  // nullopt, not zero.
  EXPECT_EQ(d.seconds_since_key(), std::nullopt);
  EXPECT_TRUE(d.os_text().starts_with("Windows ")) << d.os_text();
  {
    // The inner block ends this override before the next one sets the same variable, so the two do
    // not overlap.
    test::ScopedEnv name("COMPUTERNAME", std::nullopt);
    EXPECT_EQ(d.machine_name(), "PC (Windows)");
  }
  test::ScopedEnv name("COMPUTERNAME", "DESK-7");
  EXPECT_EQ(d.machine_name(), "DESK-7 (Windows)");
}

TEST(WinSoundThreads, ASoundNeverHoldsUpItsCaller) {
  WinDesktop d(std::make_shared<desktop::KeyState>());
  // A found encounter's three sounds take 2.1 s on their own thread.
  auto start = std::chrono::steady_clock::now();
  // A caller that waited for the sounds would take over four times the 500 ms allowed below, while
  // a slow thread start still passes.
  d.notify(NotifyKind::Found);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

// The functions that `program` imports by name, as "dll!function" with the
// DLL's name in lower case, read from its file's import table.
std::vector<std::string> imports_by_name(const std::string& program) {
  // Binary mode keeps the bytes as they are in the file. Translated line ends would shift every
  // offset taken from the headers. If the file cannot be opened the string is empty and the first
  // read below throws.
  std::ifstream in(program, std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Copies a structure out of the file's bytes. The offset is compared with the size first, so
  // that the subtraction after it cannot wrap, and memcpy is used because the offset need not be
  // aligned for T.
  auto at = [&]<class T>(std::size_t offset, T& out) {
    if (offset > file.size() || file.size() - offset < sizeof out) throw std::out_of_range("past the file's end");
    std::memcpy(&out, file.data() + offset, sizeof out);
  };
  IMAGE_DOS_HEADER dos;
  at(0, dos);
  // This is the 64-bit header layout. In a 32-bit program the optional header is shorter and its
  // data directory lies elsewhere, so the program read here has to be a 64-bit one.
  IMAGE_NT_HEADERS64 nt;
  at(std::size_t(dos.e_lfanew), nt);
  // The section table follows the optional header, whose length is given by the file header and
  // not by sizeof.
  std::size_t sections = std::size_t(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                         nt.FileHeader.SizeOfOptionalHeader;
  // Turns an address relative to the loaded image into an offset in the file. With a section at
  // address 0x1000 whose data starts at file offset 0x400, address 0x1234 becomes 0x634. The raw
  // size is rounded up to the file's alignment and the virtual size is not, so the larger of the
  // two bounds the section.
  auto offset_of = [&](DWORD rva) -> std::size_t {
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER h;
      at(sections + i * sizeof h, h);
      if (rva >= h.VirtualAddress && rva < h.VirtualAddress + std::max(h.Misc.VirtualSize, h.SizeOfRawData))
        return h.PointerToRawData + (rva - h.VirtualAddress);
    }
    throw std::out_of_range("an address in no section");
  };
  // A name ends at its zero byte, or at the end of the file if it has none.
  auto text_at = [&](DWORD rva) {
    std::size_t from = offset_of(rva);
    return std::string(file.c_str() + from, strnlen(file.c_str() + from, file.size() - from));
  };
  std::vector<std::string> names;
  DWORD table = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  // The table states no count: a descriptor whose Name is zero ends it. If that one is missing,
  // the loop ends with the exception that `at` throws at the end of the file.
  for (std::size_t d = offset_of(table);; d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR dll;
    at(d, dll);
    if (dll.Name == 0) break;
    std::string module = text_at(dll.Name);
    // DLL names stand in the table in whatever case the linker was given, such as USER32.dll. The
    // parameter is unsigned char because tolower is undefined for negative values.
    std::transform(module.begin(), module.end(), module.begin(), [](unsigned char c) { return std::tolower(c); });
    // OriginalFirstThunk points to the list of names. Some linkers leave it zero, and then
    // FirstThunk holds the same list in the file.
    DWORD thunks = dll.OriginalFirstThunk ? dll.OriginalFirstThunk : dll.FirstThunk;
    for (std::size_t t = offset_of(thunks);; t += sizeof(ULONGLONG)) {
      ULONGLONG entry;
      at(t, entry);
      if (entry == 0) break;
      // With the top bit set the entry is an ordinal and has no name. Otherwise it is the address
      // of a two-byte hint followed by the name, hence the 2 added.
      if (!(entry & IMAGE_ORDINAL_FLAG64)) names.push_back(module + "!" + text_at(DWORD(entry) + 2));
    }
  }
  return names;
}

// The loader refuses a program that imports a function its Windows lacks,
// before --help: what came after Windows 10's first release is looked up.
TEST(WinPlain, TheProgramImportsNothingThatEarlyWindows10Lacks) {
  std::vector<std::string> imports = imports_by_name(QUARV_PROGRAM);
  auto imported = [&](std::string_view name) { return std::count(imports.begin(), imports.end(), name) > 0; };
  // The checks below look for absence and would pass on an empty list. A function that the program
  // does import must therefore be found first.
  ASSERT_TRUE(imported("user32.dll!GetSystemMetrics")) << "the import table was not read";
  // Functions looked up at run time do not stand in the import table, so the program may still use
  // these four where they exist.
  for (const char* later : {"user32.dll!GetDpiForSystem", "user32.dll!SetProcessDpiAwarenessContext",
                            "kernel32.dll!SetThreadDescription", "kernel32.dll!GetThreadDescription"})
    EXPECT_FALSE(imported(later)) << later;
}

// Where GetDpiForSystem is missing, the screen's device context tells the diagnosis the same.
TEST(WinPlain, ScreenDpiWithoutGetDpiForSystem) {
  auto get = dll::function<UINT(WINAPI*)()>(L"user32.dll", "GetDpiForSystem");
  if (!get) GTEST_SKIP() << "this Windows has no GetDpiForSystem";
  EXPECT_EQ(screen_dc_dpi(), get());
}

// Windows 11 still reports major version 10, so the build number tells the two apart, and 21999
// and 22000 stand on either side of the border. Major version 6 is printed as it is.
TEST(WinPlain, OsTextNamesWindows11FromBuild22000) {
  EXPECT_EQ(os_text_for(10, 19045), "Windows 10 (build 19045)");
  EXPECT_EQ(os_text_for(10, 21999), "Windows 10 (build 21999)");
  EXPECT_EQ(os_text_for(10, 22000), "Windows 11 (build 22000)");
  EXPECT_EQ(os_text_for(6, 9600), "Windows 6 (build 9600)");
}

TEST(WinInput, AbsoluteCoordinates) {
  struct Case {
    double v;
    int size;
    std::int32_t absolute;
  };
  // The expected value is v * 65535 / (size - 1), rounded to the nearest integer. The last pixel,
  // 1079 of 1080, thus gives exactly 65535, and -10 of 1920 gives -341.51, so -342. NaN and
  // results beyond 32 bits have cases of their own because converting them to an integer unchecked
  // is undefined in C++.
  std::vector<Case> cases = {
      {959.5, 1920, 32768},  // 32767.5, away from zero
      {1079, 1080, 65535},   {0, 1920, 0},
      {-10, 1920, -342},     // not clamped to the screen
      {std::nan(""), 1920, 0},
      {2, 1, 131070},        {2, 0, 131070},  // a 0 or 1 pixel screen divides by 1
      {1e12, 1920, INT32_MAX}, {-1e12, 1920, INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(to_absolute(c.v, c.size), c.absolute) << c.v << " of " << c.size;
}

// ---- Text recognition apart from the engine ----

// An engine that records what it was given and answers from a script.
struct ScriptedEngine : OcrEngine {
  // What max_dimension reports; nullopt plays an engine that cannot tell its limit.
  std::optional<std::uint32_t> max = 10000;
  // The lines of words to answer with. The empty list means that the engine ran and found no text,
  // while nullopt means that it failed.
  std::optional<std::vector<std::vector<desktop::OcrWord>>> answer = std::vector<std::vector<desktop::OcrWord>>{};
  int calls = 0;
  // The picture and size of the latest call; each call overwrites them, so a test that looks at
  // them makes one call per engine.
  std::vector<std::uint8_t> bgra;
  Size size;

  std::optional<std::uint32_t> max_dimension() override { return max; }
  std::optional<std::vector<std::vector<desktop::OcrWord>>> recognise(const std::vector<std::uint8_t>& b,
                                                                      std::uint32_t w, std::uint32_t h) override {
    ++calls;
    bgra = b;
    size = {w, h};
    return answer;
  }
};

// The longer side is brought to the limit and the other shrinks by the same ratio, cut to whole
// pixels: 500 * 10000 / 12000 gives 416. A picture exactly at the limit keeps its size, and a
// limit of 0 gives an empty size.
TEST(WinOcr, SizeLimit) {
  EXPECT_EQ(ocr_size(12000, 500, 10000), (Size{10000, 416}));  // 416.67 truncated
  EXPECT_EQ(ocr_size(10000, 10000, 10000), (Size{10000, 10000}));
  EXPECT_EQ(ocr_size(500, 12000, 10000), (Size{416, 10000}));
  EXPECT_EQ(ocr_size(300, 200, 0), (Size{0, 0}));
}

TEST(WinOcr, PicturesGoToTheEngineAsBgraAtMostItsLimit) {
  Frame f(3, 2);
  std::uint8_t* p = f.at(1, 0);
  // Red, green and blue get different values, so that a swapped or missing channel shows in the
  // engine's bytes.
  p[0] = 10, p[1] = 20, p[2] = 30;
  ScriptedEngine engine;
  recognise_with(engine, f);
  ASSERT_EQ(engine.calls, 1);
  EXPECT_EQ(engine.size, (Size{3, 2}));
  ASSERT_EQ(engine.bgra.size(), 24u);
  // Pixel (1, 0) takes bytes 4 to 7 at four bytes a pixel. Its 10, 20, 30 arrive in reverse order
  // with an opaque alpha of 255.
  EXPECT_EQ(std::vector<int>(engine.bgra.begin() + 4, engine.bgra.begin() + 8), (std::vector<int>{30, 20, 10, 255}));
  EXPECT_EQ(std::vector<int>(engine.bgra.begin(), engine.bgra.begin() + 4), (std::vector<int>{0, 0, 0, 255}));

  // Above the limit the picture is scaled down whole, never cut.
  ScriptedEngine small;
  small.max = 100;
  recognise_with(small, Frame(120, 50, 200));
  // The height is 50 * 100 / 120 = 41.67, cut to 41. The buffer must match the scaled size, not
  // the size of the frame.
  EXPECT_EQ(small.size, (Size{100, 41}));
  EXPECT_EQ(small.bgra.size(), 100u * 41 * 4);
  // An engine that cannot tell its limit takes 10000.
  ScriptedEngine unknown;
  unknown.max = std::nullopt;
  recognise_with(unknown, Frame(20, 10));
  EXPECT_EQ(unknown.size, (Size{20, 10}));
}

TEST(WinOcr, TooSmallOrBrokenPicturesNeverReachTheEngine) {
  Frame cut(100, 100);
  // The frame still claims 100x100, which takes 30000 bytes, but holds 10. Reading it by its width
  // and height would run past the end of the vector.
  cut.pixels.resize(10);
  for (const Frame& f : {Frame(1, 100), Frame(100, 1), Frame(), cut}) {
    ScriptedEngine engine;
    EXPECT_TRUE(recognise_with(engine, f).empty());
    EXPECT_EQ(engine.calls, 0) << f.width << "x" << f.height;
  }
  // Scaled below 2 pixels high: nothing to read either.
  ScriptedEngine engine;
  engine.max = 100;
  // 1000x15 at a limit of 100 becomes 100x1, since 1.5 is cut to 1. The frame itself is high
  // enough, so the check has to look at the scaled size too.
  EXPECT_TRUE(recognise_with(engine, Frame(1000, 15)).empty());
  EXPECT_EQ(engine.calls, 0);
}

TEST(WinOcr, WordsBecomeLinesWithCentresAsFractionsOfThePicture) {
  ScriptedEngine engine;
  // Each word is its text, then left, top, right and bottom in pixels. The first engine line has a
  // gap of 160 pixels after Pikachu and one of 5 between Lv. and 12: the wide gap splits it in
  // two, the narrow one becomes a space. The empty engine line yields nothing, which leaves three
  // lines.
  engine.answer = std::vector<std::vector<desktop::OcrWord>>{
      {{"Pikachu", 10, 10, 40, 30}, {"Lv.", 200, 10, 240, 30}, {"12", 245, 10, 260, 30}},
      {},
      {{"Ice", 100, 50, 300, 70}},
  };
  std::vector<OcrLine> lines = recognise_with(engine, Frame(1000, 500));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "Pikachu");
  EXPECT_EQ(lines[1].text, "Lv. 12");
  // The joined line runs from 200 to 260, so its centre is 230 of 1000 pixels.
  EXPECT_DOUBLE_EQ(lines[1].x, 0.23);
  // The centre is (200, 60) in a picture of 1000x500, so 0.2 and 0.12.
  EXPECT_EQ(lines[2], (OcrLine{"Ice", 0.2, 0.12}));

  // Scaled down, the engine's pixels are the scaled picture's: 500 wide at 0.5.
  ScriptedEngine scaled;
  scaled.max = 500;
  // The frame goes to the engine as 500x250, and the word's centre there is (100, 30). Dividing by
  // the scaled size gives 0.2 and 0.12 again; dividing by the frame's own size would give half of
  // that.
  scaled.answer = std::vector<std::vector<desktop::OcrWord>>{{{"Ice", 50, 25, 150, 35}}};
  EXPECT_EQ(recognise_with(scaled, Frame(1000, 500)), (std::vector<OcrLine>{{"Ice", 0.2, 0.12}}));

  ScriptedEngine failing;
  // A failed recognition gives an empty list, the same as a picture without text.
  failing.answer = std::nullopt;
  EXPECT_TRUE(recognise_with(failing, Frame(100, 100)).empty());
}

// The slot of a virtual method in its interface's table (the Itanium ABI
// of the cross compiler: a virtual member pointer holds 1 + the byte offset).
template <class F>
std::size_t slot(F method) {
  // The two words of a member function pointer in this ABI. With 8-byte pointers a `ptr` of 49 is
  // byte offset 48, which is slot 6.
  struct Member {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  };
  // Stops the build on an ABI whose member pointers have another size, where the copy below would
  // read the wrong thing.
  static_assert(sizeof(F) == sizeof(Member));
  Member m;
  std::memcpy(&m, &method, sizeof m);
  return (m.ptr - 1) / sizeof(void*);
}

TEST(WinOcr, InterfaceSlotsAreTheRuntimes) {
  using namespace abi;
  // Calls through these interfaces go by position in the table. A method declared out of order, or
  // left out, would compile and then call a different function.
  struct Case {
    const char* what;
    std::size_t slot, expected;
  };
  // Slots 0 to 2 belong to IUnknown and 3 to 5 to IInspectable, so an interface's first method of
  // its own is 6. GetResults is 8 because the setter and getter of the completion handler take 6
  // and 7. OcrEngine and OcrLine need the abi prefix, as types of the same names are visible in
  // this namespace.
  std::vector<Case> cases = {
      {"OcrEngineStatics::get_MaxImageDimension", slot(&OcrEngineStatics::get_MaxImageDimension), 6},
      {"OcrEngineStatics::TryCreateFromLanguage", slot(&OcrEngineStatics::TryCreateFromLanguage), 9},
      {"OcrEngineStatics::TryCreateFromUserProfileLanguages",
       slot(&OcrEngineStatics::TryCreateFromUserProfileLanguages), 10},
      {"OcrEngine::RecognizeAsync", slot(&abi::OcrEngine::RecognizeAsync), 6},
      {"OcrResult::get_Lines", slot(&OcrResult::get_Lines), 6},
      {"OcrLine::get_Words", slot(&abi::OcrLine::get_Words), 6},
      {"OcrWord::get_BoundingRect", slot(&abi::OcrWord::get_BoundingRect), 6},
      {"OcrWord::get_Text", slot(&abi::OcrWord::get_Text), 7},
      {"LanguageFactory::CreateLanguage", slot(&LanguageFactory::CreateLanguage), 6},
      {"SoftwareBitmapStatics::CreateCopyFromBuffer", slot(&SoftwareBitmapStatics::CreateCopyFromBuffer), 9},
      {"DataWriter::WriteBytes", slot(&DataWriter::WriteBytes), 12},
      {"DataWriter::DetachBuffer", slot(&DataWriter::DetachBuffer), 31},
      {"AsyncInfo::get_Status", slot(&AsyncInfo::get_Status), 7},
      {"Closable::Close", slot(&Closable::Close), 6},
      {"AsyncOperation::GetResults", slot(&AsyncOperation<OcrResult>::GetResults), 8},
      {"VectorView::GetAt", slot(&VectorView<abi::OcrLine>::GetAt), 6},
      {"VectorView::get_Size", slot(&VectorView<abi::OcrLine>::get_Size), 7},
  };
  for (const Case& c : cases) EXPECT_EQ(c.slot, c.expected) << c.what;
}

// Without the English recognizer the user's languages read, and each run
// hears of it once; with it nothing is said.
TEST(WinOcr, ARecognizerOfOtherLanguagesIsSaidOnceARun) {
  ScriptedEngine engine;
  engine.answer = std::vector<std::vector<desktop::OcrWord>>{{{"Pikachu", 10, 10, 60, 30}}};
  const std::string notice =
      "text recognition has no English on this system: it reads with the system's own languages, "
      "and names may come out wrong";
  for (bool english : {false, true}) {
    // Each round has a run of its own, so the notice is counted afresh. Three pictures are read in
    // it to show that the later ones add no second notice.
    test::TestRun run;
    run.start();
    engine::CURRENT_RUN.set(run.shared);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(recognise_telling({&engine, english}, Frame(160, 48, 255)).size(), 1u);
    // The current run is shared state outside this test, so it is let go before the run leaves
    // scope and other tests start.
    engine::CURRENT_RUN.clear_if(run.shared.get());
    std::vector<std::string> lines = run.frontend->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), notice), english ? 0 : 1)
        << english << ": " << fmt::format("{}", fmt::join(lines, " | "));
  }
}

TEST(WinOcr, WithoutAnEngineNothingIsReadAndTheRunIsToldOnce) {
  // The test needs a system without a text engine; on one that has an engine, the readings below
  // would go to it.
  if (thread_ocr_engine().engine) GTEST_SKIP() << "this system has a text engine";
  WinDesktop d(std::make_shared<desktop::KeyState>());
  test::TestRun run;
  run.start();
  engine::CURRENT_RUN.set(run.shared);
  // Two readings fail the same way, and the run must hear of it once in all.
  EXPECT_TRUE(d.ocr(Frame(160, 48, 255)).empty());
  EXPECT_TRUE(d.ocr(Frame(300, 100, 0)).empty());
  engine::CURRENT_RUN.clear_if(run.shared.get());
  std::vector<std::string> lines = run.frontend->lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "text recognition is not available on this system"), 1)
      << fmt::format("{}", fmt::join(lines, " | "));
}

// ---- Against the screen ----

void wait_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct Rgb3 {
  int r, g, b;
  bool operator==(const Rgb3&) const = default;
};
// Red and blue differ strongly in both colours, so a screenshot with its channels swapped would
// not match.
constexpr Rgb3 LEFT{0xd0, 0x30, 0x20}, RIGHT{0x20, 0x50, 0xe0};

// A top-level window on the test's thread: two coloured halves, a text field
// that takes keys as a game's search box would, and a record of the clicks
// and wheel turns it got, in client coordinates.
class TestWindow {
 public:
  // The size of the client area, without frame and title bar. The tests' points depend on it: the
  // colours meet between x 99 and 100, and (199, 149) is the last pixel.
  static constexpr int WIDTH = 200, HEIGHT = 150;

  explicit TestWindow(const std::wstring& title, int x = 100, int y = 80) {
    register_class();
    // CreateWindowExW takes the outer size, so the client rectangle is grown by the frame first.
    // The style must be the same in both calls, or the client area comes out at another size.
    RECT r{0, 0, WIDTH, HEIGHT};
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    AdjustWindowRect(&r, style, FALSE);
    // `this` travels as the creation parameter, from which `proc` learns the object. The first
    // messages arrive before this call returns, while hwnd_ is still null.
    hwnd_ = CreateWindowExW(0, CLASS, title.c_str(), style, x, y, r.right - r.left, r.bottom - r.top, nullptr,
                            nullptr, GetModuleHandleW(nullptr), this);
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
    pump_for(100);
  }
  ~TestWindow() { close(); }
  // The window keeps this object's address, and the destructor destroys the window, so the object
  // can be neither copied nor moved.
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  void title(const std::wstring& t) { SetWindowTextW(hwnd_, t.c_str()); }
  void close() {
    // A test may close the window itself, and the destructor then calls this again. The null
    // handle makes the second call skip DestroyWindow.
    if (hwnd_) DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    pump_for(50);
  }

  // A client point in screen pixels.
  Point at(int cx, int cy) const {
    POINT p{cx, cy};
    ClientToScreen(hwnd_, &p);
    return {double(p.x), double(p.y)};
  }

  // Handles this thread's messages until `done` holds, for at most two seconds.
  static bool pump_until(const std::function<bool()>& done) {
    // The condition is tested before the time, so one that already holds succeeds at once without
    // handling a message.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      MSG m;
      // A window's messages are handled by the thread that created it. Posted input stays in the
      // queue until the test pumps, which is why the tests wait here and do not just sleep.
      if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        wait_ms(5);
        continue;
      }
      // Turns key messages into WM_CHAR, from which `field` gets its text.
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    return true;
  }
  // Built on pump_until and so bound by its limit: more than 2000 ms would still end after two
  // seconds.
  static void pump_for(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    pump_until([&] { return std::chrono::steady_clock::now() > end; });
  }

  struct Press {
    UINT message;
    int x, y;
    bool operator==(const Press&) const = default;
  };
  std::vector<Press> presses;
  // `delta` is 120 for one notch away from the user and -120 for one towards them.
  struct Wheel {
    int delta, x, y;
    bool operator==(const Wheel&) const = default;
  };
  std::vector<Wheel> wheels;
  // Not empty at the start, so that typing must be seen to replace what was there and not merely
  // add to it.
  std::wstring field = L"old text";

 private:
  static constexpr const wchar_t* CLASS = L"QuarvTestWindow";

  static void register_class() {
    // A class name can be registered once per process, while each test makes a new window. The
    // static variable runs the registration for the first window alone.
    static bool done = [] {
      WNDCLASSW c{};
      c.lpfnWndProc = proc;
      c.hInstance = GetModuleHandleW(nullptr);
      c.lpszClassName = CLASS;
      c.hCursor = LoadCursor(nullptr, IDC_ARROW);
      return RegisterClassW(&c) != 0;
    }();
    (void)done;
  }

  static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // Stores the object with the window, so that later messages find it. Messages sent before this
    // one find a null pointer and take the default handling. WM_NCCREATE itself must reach
    // DefWindowProcW as well, for a result of 0 would cancel the creation.
    if (msg == WM_NCCREATE)
      SetWindowLongPtrW(h, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (self && self->handle(msg, wp, lp)) return 0;
    return DefWindowProcW(h, msg, wp, lp);
  }

  // True means that the message is dealt with and `proc` returns 0; false hands it on to
  // DefWindowProcW.
  bool handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
      case WM_PAINT:
        paint();
        return true;
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
        // The coordinates are signed 16-bit halves. Without the cast to short, -1 would be read as
        // 65535.
        presses.push_back({msg, short(LOWORD(lp)), short(HIWORD(lp))});
        return true;
      case WM_MOUSEWHEEL: {
        POINT p{short(LOWORD(lp)), short(HIWORD(lp))};  // screen coordinates
        ScreenToClient(hwnd_, &p);
        wheels.push_back({GET_WHEEL_DELTA_WPARAM(wp), int(p.x), int(p.y)});
        return true;
      }
      case WM_KEYDOWN:
        key(wp);
        return true;
      case WM_CHAR:
        // Control characters are left out: Ctrl+A also arrives as 0x01 and Backspace as 0x08, and
        // both are handled as key presses in `key`. A character beyond the basic plane comes as
        // two messages, one for each half.
        if (wp >= 0x20 && wp != 0x7f) field += wchar_t(wp);
        return true;
      // The low four bits of wp are used by the system and masked off. Other commands, such as
      // minimise and restore, still go to the default handling.
      case WM_SYSCOMMAND:
        // Alt alone (the focus step's) would open the window menu.
        return (wp & 0xfff0) == SC_KEYMENU;
      default:
        return false;
    }
  }

  void key(WPARAM vk) {
    // GetKeyState gives the state as of the message being handled, and its high bit, which makes
    // the value negative, means that the key is down.
    if (vk == 'A' && GetKeyState(VK_CONTROL) < 0) {
      all_selected_ = true;
    } else if (vk == VK_BACK) {
      // After Ctrl+A the whole field goes, and the two steps below find nothing left. Otherwise
      // one UTF-16 unit is removed, and if a high surrogate is then last, it goes too: a letter
      // followed by a cat emoji is three units and shrinks to one.
      if (all_selected_) field.clear();
      if (!field.empty()) field.pop_back();
      if (!field.empty() && IS_HIGH_SURROGATE(field.back())) field.pop_back();
      all_selected_ = false;
    } else if (vk == VK_END) {
      // End drops the selection, so a Backspace after it removes one character and not the whole
      // field.
      all_selected_ = false;
    }
  }

  void paint() {
    PAINTSTRUCT ps;
    // BeginPaint marks the area as drawn. Without it the system would go on sending WM_PAINT.
    HDC dc = BeginPaint(hwnd_, &ps);
    auto fill = [&](RECT r, Rgb3 c) {
      HBRUSH b = CreateSolidBrush(RGB(c.r, c.g, c.b));
      FillRect(dc, &r, b);
      DeleteObject(b);
    };
    // FillRect leaves out the right and bottom edges, so the halves meet at x 100 without
    // overlapping.
    fill({0, 0, WIDTH / 2, HEIGHT}, LEFT);
    fill({WIDTH / 2, 0, WIDTH, HEIGHT}, RIGHT);
    EndPaint(hwnd_, &ps);
    painted = true;
  }

 public:
  // Set at the end of the first paint; the fixture waits for it before a test looks at the screen.
  bool painted = false;

 private:
  HWND hwnd_ = nullptr;
  bool all_selected_ = false;
};

class WinDesktopOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = std::make_unique<TestWindow>(L"Roblox");
    // A failed assertion here keeps the test's body from running against a window that was not
    // drawn.
    ASSERT_TRUE(TestWindow::pump_until([&] { return game_->painted; }));
  }

  std::unique_ptr<TestWindow> game_;
  WinDesktop desktop_{std::make_shared<desktop::KeyState>()};
};

TEST_F(WinDesktopOnScreen, ScreenshotHoldsTheWindowsPixelsWhereTheyAre) {
  // GDI may batch this thread's drawing calls. Flushing them puts the window's colours on the
  // screen before it is captured.
  GdiFlush();
  Frame f = desktop_.screenshot();
  EXPECT_EQ(f.width, std::uint32_t(GetSystemMetrics(SM_CXSCREEN)));
  EXPECT_EQ(f.height, std::uint32_t(GetSystemMetrics(SM_CYSCREEN)));
  // Three bytes a pixel, with no padding at the ends of rows.
  ASSERT_EQ(f.pixels.size(), std::size_t(f.width) * f.height * 3);
  // Screen coordinates serve as indices into the frame, which works because the screenshot starts
  // at the screen's corner and has one pixel for each of the screen's.
  auto pixel = [&](Point p) {
    const std::uint8_t* q = f.at(std::uint32_t(p.x), std::uint32_t(p.y));
    return Rgb3{q[0], q[1], q[2]};
  };
  EXPECT_EQ(pixel(game_->at(0, 0)), LEFT);
  EXPECT_EQ(pixel(game_->at(99, 149)), LEFT);
  EXPECT_EQ(pixel(game_->at(100, 0)), RIGHT);
  EXPECT_EQ(pixel(game_->at(199, 149)), RIGHT);
  EXPECT_NE(pixel(game_->at(200, 75)), RIGHT);  // just outside
}

TEST_F(WinDesktopOnScreen, ClickLandsAtTheClientPointWithTheButtonAsked) {
  Point p = game_->at(40, 30);
  desktop_.click(p.x, p.y, true);
  Point q = game_->at(150, 120);
  desktop_.click(q.x, q.y, false);
  ASSERT_TRUE(TestWindow::pump_until([&] { return game_->presses.size() >= 2; }));
  // Both the order and the buttons count: `true` asked for the right button and came first.
  EXPECT_EQ(game_->presses, (std::vector<TestWindow::Press>{{WM_RBUTTONDOWN, 40, 30}, {WM_LBUTTONDOWN, 150, 120}}));
  EXPECT_EQ(desktop_.cursor_pos(), q);
}

TEST_F(WinDesktopOnScreen, WheelTurnsReachTheWindowAtThePoint) {
  // Depending on the system's settings, wheel turns go to the window with the focus and not to the
  // one under the cursor, so the game is given the focus first.
  desktop_.focus_roblox();
  Point p = game_->at(60, 70);
  desktop_.scroll(p.x, p.y, 2);
  desktop_.scroll(p.x, p.y, -1);
  desktop_.scroll(p.x, p.y, 0);
  // INT32_MIN has no positive counterpart in 32 bits, so it cannot simply be negated to get a
  // count. Like 0, it is expected to turn nothing.
  desktop_.scroll(p.x, p.y, INT32_MIN);
  ASSERT_TRUE(TestWindow::pump_until([&] { return game_->wheels.size() >= 3; }));
  TestWindow::pump_for(100);  // nothing more may come
  // A scroll of 2 arrives as two turns of 120, not as one of 240, and -1 as a single turn of -120.
  EXPECT_EQ(game_->wheels, (std::vector<TestWindow::Wheel>{{120, 60, 70}, {120, 60, 70}, {-120, 60, 70}}));
}

TEST_F(WinDesktopOnScreen, TypedTextReplacesTheFieldsContent) {
  desktop_.focus_roblox();
  TestWindow::pump_for(50);
  EXPECT_TRUE(desktop_.type_text("Pokémon Ω 7!"));
  EXPECT_TRUE(TestWindow::pump_until([&] { return game_->field == wide::from_utf8("Pokémon Ω 7!"); }))
      << wide::to_utf8(game_->field);
  // Beyond the basic plane: the two halves of the pair, each a press of its own.
  EXPECT_TRUE(desktop_.type_text("Mew 🐱"));
  EXPECT_TRUE(TestWindow::pump_until([&] { return game_->field == wide::from_utf8("Mew 🐱"); }))
      << wide::to_utf8(game_->field);
  // An empty text still clears the field and counts as typed.
  EXPECT_TRUE(desktop_.type_text(""));
  EXPECT_TRUE(TestWindow::pump_until([&] { return game_->field.empty(); })) << wide::to_utf8(game_->field);
}

TEST_F(WinDesktopOnScreen, GameWindowIsFoundInFrontBehindFocusedAndGone) {
  EXPECT_TRUE(desktop_.roblox_open());
  desktop_.focus_roblox();
  TestWindow::pump_for(50);
  EXPECT_TRUE(desktop_.roblox_in_front());

  RECT r{};
  // The report gives the outer size, with frame and title bar, so the expected text uses
  // GetWindowRect and not the test's WIDTH and HEIGHT.
  GetWindowRect(game_->hwnd(), &r);
  std::string listed = fmt::format("\"Roblox\" {}x{} at ({}, {})", r.right - r.left, r.bottom - r.top, r.left, r.top);
  std::string report = desktop_.diagnose_report();
  // The whole report is compared, so a change to its wording or the order of its lines must be
  // made here too. 96 dpi is 100%, so 144 dpi would read 150%.
  EXPECT_EQ(report, fmt::format("main screen: {}x{} (Quarv watches it)\ndisplay scaling: {}%\n"
                                "Roblox windows: {}\nin front: \"Roblox\"\nRoblox in front: true",
                                GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                GetDpiForSystem() * 100 / 96, listed));

  // Behind another window: still open, not in front, and brought back.
  {
    // The second window lives in this block alone and is destroyed at its end, so the steps after
    // it deal with the game's window by itself.
    TestWindow other(L"Other", 120, 100);
    SetForegroundWindow(other.hwnd());
    TestWindow::pump_for(100);
    EXPECT_TRUE(desktop_.roblox_open());
    EXPECT_FALSE(desktop_.roblox_in_front());
    EXPECT_NE(desktop_.diagnose_report().find("in front: \"Other\"\nRoblox in front: false"), std::string::npos)
        << desktop_.diagnose_report();
    desktop_.focus_roblox();
    TestWindow::pump_for(50);
    EXPECT_TRUE(desktop_.roblox_in_front());
  }

  // Minimised: restored as it is brought to the front.
  ShowWindow(game_->hwnd(), SW_MINIMIZE);
  TestWindow::pump_for(100);
  EXPECT_NE(desktop_.diagnose_report().find(" minimized"), std::string::npos) << desktop_.diagnose_report();
  desktop_.focus_roblox();
  TestWindow::pump_for(50);
  EXPECT_FALSE(IsIconic(game_->hwnd()));
  EXPECT_TRUE(desktop_.roblox_in_front());

  // More words after the name: not the game, but listed in the report.
  game_->title(L"Roblox Player");
  EXPECT_FALSE(desktop_.roblox_open());
  EXPECT_FALSE(desktop_.roblox_in_front());
  EXPECT_NE(desktop_.diagnose_report().find("Roblox windows: \"Roblox Player\" "), std::string::npos);
  game_->title(L"Roblox");
  EXPECT_TRUE(desktop_.roblox_open());
  game_->close();
  EXPECT_FALSE(desktop_.roblox_open());
  EXPECT_NE(desktop_.diagnose_report().find("Roblox windows: none open"), std::string::npos);
  desktop_.focus_roblox();  // nothing to focus: only the wait
}

TEST_F(WinDesktopOnScreen, CornersOfThePrimaryScreen) {
  // The last column and row are w - 1 and h - 1. The cases that are no corner include points on an
  // edge, so touching one edge is not enough.
  double w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  struct Case {
    double x, y;
    bool corner;
  };
  for (Case c : std::vector<Case>{{0, 0, true}, {w - 1, 0, true}, {0, h - 1, true}, {w - 1, h - 1, true},
                                  {0, 300, false}, {300, 0, false}, {w - 1, 300, false}, {300, 300, false}}) {
    desktop_.move_to(c.x, c.y);
    EXPECT_EQ(desktop_.cursor_in_corner(), c.corner) << c.x << ", " << c.y;
    // The position read back must be the very pixel asked for, at the far edges as well.
    EXPECT_EQ(desktop_.cursor_pos(), (Point{c.x, c.y}));
  }
}

// ---- The keyboard ----

void press(WORD vk, bool down) {
  // The key goes into the system's input, not to one window. Each press needs its release, or the
  // key stays down for the tests that follow.
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = WORD(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &in, sizeof in);
}

// Polls for up to two seconds.
bool eventually(const std::function<bool()>& done) {
  // Unlike pump_until this handles no messages, so it suits conditions that another thread or the
  // keyboard state brings about, not those that wait for a TestWindow.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    wait_ms(10);
  }
  return true;
}

TEST(WinKeys, ReaderSeesHeldKeys) {
  WinKeyReader reader;
  // Keys still held from an earlier test would spoil the sample, so all must be up first.
  ASSERT_TRUE(eventually([&] { return !reader.read().any; }));
  for (WORD k : {WORD(VK_CONTROL), WORD(VK_SHIFT), WORD('H')}) press(k, true);
  desktop::KeySample held;
  EXPECT_TRUE(eventually([&] {
    // The sample is kept outside the lambda, so that it can be examined after the keys are
    // released.
    held = reader.read();
    return held.ctrl && held.shift && held.h;
  }));
  for (WORD k : {WORD('H'), WORD(VK_SHIFT), WORD(VK_CONTROL)}) press(k, false);
  EXPECT_TRUE(held.any);
  EXPECT_FALSE(held.n || held.l);
  EXPECT_TRUE(eventually([&] { return !reader.read().any; }));
}

// What the hotkeys asked of their target, from the keys thread.
struct CountingTarget : HotkeyTarget {
  // The keys thread writes this while the test reads it, hence the atomic; the vector below needs
  // the lock for the same reason.
  std::atomic<int> pauses{0};
  std::mutex lock;
  std::vector<bool> codes;
  void toggle_pause() override { ++pauses; }
  void spawn_code_or_logout(bool new_code) override {
    std::lock_guard hold(lock);
    codes.push_back(new_code);
  }
  // Returns a copy made under the lock, so the test can look through it while the keys thread goes
  // on adding.
  std::vector<bool> seen_codes() {
    std::lock_guard hold(lock);
    return codes;
  }
};

TEST(WinKeysThreads, TheKeysThreadSeesKeysAndItsHotkeysReachTheirTarget) {
  // A keys thread of its own, as the desktop starts one, with a target of the
  // test's; it runs for the rest of the process, as the desktop's does.
  static auto target = std::make_shared<CountingTarget>();
  // The detached thread outlives the test's body, so what it uses is static and not local.
  static auto keys = std::make_shared<desktop::KeyState>();
  static std::once_flag started;
  // If the test is repeated in one process, a second thread would report each hotkey twice.
  std::call_once(started, [] {
    std::thread(desktop::keys_thread_main, keys, desktop::make_key_reader(),
                desktop::CurrentRun([] { return std::static_pointer_cast<HotkeyTarget>(target); }))
        .detach();
  });
  // The target keeps its counts when the test is repeated, so the checks below compare with these
  // starting values.
  int pauses = target->pauses;
  std::size_t codes = target->seen_codes().size();

  // A held key sets the time once, when it goes down.
  auto key_time = [] {
    // Turns the seconds since the key into the moment it went down. With a key set at 9.8 s, a
    // reading at 10.0 gives 0.2 and one at 10.2 gives 0.4, and both lead back to 9.8. A time set
    // again while the key is held would move it.
    auto now = desktop::KeyClock::now();
    std::optional<double> since = keys->seconds_since_key(now);
    return since ? std::optional(now - std::chrono::duration_cast<desktop::KeyClock::duration>(
                                          std::chrono::duration<double>(*since)))
                 : std::nullopt;
  };
  // The thread must have seen every key up first: a press that follows a
  // release within one tick is no new press.
  WinKeyReader reader;
  ASSERT_TRUE(eventually([&] { return !reader.read().any; }));
  // The reader above shows that the system has the keys up; the keys thread needs a few ticks more
  // to notice it itself.
  wait_ms(150);
  auto before = desktop::KeyClock::now();
  press('Q', true);
  std::optional<desktop::KeyClock::time_point> down;
  EXPECT_TRUE(eventually([&] {
    down = key_time();
    // A time before `before` belongs to an earlier key, so the loop goes on until the new press is
    // seen.
    return down && *down >= before;
  }));
  wait_ms(200);  // five ticks with the key held
  std::optional<desktop::KeyClock::time_point> held = key_time();
  press('Q', false);
  // Q is released before this assertion, so a failure here does not leave it held.
  ASSERT_TRUE(down && held);
  // The two moments come from separate clock readings and pass through a double, so a small
  // rounding difference is allowed.
  EXPECT_LT(std::chrono::abs(*held - *down), std::chrono::microseconds(10));

  // Each letter goes down while Ctrl and Shift are held, and up once its
  // action was seen.
  press(VK_CONTROL, true);
  press(VK_SHIFT, true);
  press('H', true);
  EXPECT_TRUE(eventually([&] { return target->pauses == pauses + 1; }));
  press('H', false);
  press('N', true);
  EXPECT_TRUE(eventually([&] { return target->seen_codes().size() == codes + 1; }));
  press('N', false);
  press('L', true);
  EXPECT_TRUE(eventually([&] { return target->seen_codes().size() == codes + 2; }));
  press('L', false);
  press(VK_SHIFT, false);
  press(VK_CONTROL, false);
  std::vector<bool> seen = target->seen_codes();
  // Makes sure that `begin() + codes` below lies within the vector.
  ASSERT_GE(seen.size(), codes);
  // What this pass added: N asked for a new code, which is true, and L for the logout, which is
  // false.
  EXPECT_EQ(std::vector<bool>(seen.begin() + codes, seen.end()), (std::vector<bool>{true, false}));
  // Checked again at the end: neither N nor L may pause, and H counts once although it was held.
  EXPECT_EQ(target->pauses, pauses + 1);
}

}  // namespace
}  // namespace quarv::win
