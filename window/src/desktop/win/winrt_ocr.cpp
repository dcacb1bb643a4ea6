// The Windows Runtime's text engine (Windows.Media.Ocr), called through its
// binary interface. One engine per thread: the runtime's objects live in the
// thread's apartment.
#include <roapi.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "base/wide_win.h"
#include "desktop/win/win_desktop.h"
#include "desktop/win/winrt_abi.h"

namespace quarv::win {
namespace {

// An owned reference to a runtime object.
template <class T>
class Ref {
 public:
  Ref() = default;
  ~Ref() { reset(); }
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For the out-parameter of a call; whatever was held is let go first.
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

  // The same object through another of its interfaces.
  template <class U>
  Ref<U> as(const GUID& iid) const {
    Ref<U> other;
    if (p_) (void)p_->QueryInterface(iid, other.put_void());
    return other;
  }

 private:
  T* p_ = nullptr;
};

class HString {
 public:
  explicit HString(std::wstring_view text) {
    if (FAILED(WindowsCreateString(text.data(), UINT32(text.size()), &h_))) h_ = nullptr;
  }
  ~HString() {
    if (h_) WindowsDeleteString(h_);
  }
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  HSTRING get() const { return h_; }

 private:
  HSTRING h_ = nullptr;
};

// The UTF-8 text of a returned string, which is ours to delete.
std::string take_text(HSTRING h) {
  UINT32 length = 0;
  const wchar_t* raw = WindowsGetStringRawBuffer(h, &length);
  std::string text = raw ? wide::to_utf8(std::wstring_view(raw, length)) : "";
  if (h) WindowsDeleteString(h);
  return text;
}

template <class T>
Ref<T> factory(const wchar_t* runtime_class, const GUID& iid) {
  Ref<T> f;
  HString name(runtime_class);
  if (!name.get() || FAILED(RoGetActivationFactory(name.get(), iid, f.put_void()))) f.reset();
  return f;
}

Ref<abi::OcrEngine> engine_for_language(abi::OcrEngineStatics& statics, std::wstring_view tag) {
  Ref<abi::OcrEngine> engine;
  auto languages = factory<abi::LanguageFactory>(L"Windows.Globalization.Language", abi::IID_LANGUAGE_FACTORY);
  Ref<IInspectable> language;
  HString name(tag);
  if (languages && name.get() && SUCCEEDED(languages->CreateLanguage(name.get(), language.put())) && language &&
      FAILED(statics.TryCreateFromLanguage(language.get(), engine.put())))
    engine.reset();
  return engine;
}

// Waits on this thread for the operation to end; true when it completed.
template <class T>
bool wait_for(abi::AsyncOperation<T>& operation) {
  Ref<abi::AsyncInfo> info;
  if (FAILED(operation.QueryInterface(abi::IID_ASYNC_INFO, info.put_void())) || !info) return false;
  abi::AsyncStatus status = abi::STARTED;
  while (SUCCEEDED(info->get_Status(&status)) && status == abi::STARTED)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return status == abi::COMPLETED;
}

std::optional<std::vector<desktop::OcrWord>> words_of(abi::OcrLine& line) {
  Ref<abi::VectorView<abi::OcrWord>> words;
  UINT32 count = 0;
  if (FAILED(line.get_Words(words.put())) || !words || FAILED(words->get_Size(&count))) return std::nullopt;
  std::vector<desktop::OcrWord> out;
  for (UINT32 i = 0; i < count; ++i) {
    Ref<abi::OcrWord> word;
    abi::Rect r{};
    HSTRING text = nullptr;
    if (FAILED(words->GetAt(i, word.put())) || !word || FAILED(word->get_BoundingRect(&r)) ||
        FAILED(word->get_Text(&text)))
      return std::nullopt;
    // The edges are summed in single precision, as the engine's own boxes are.
    float right = r.x + r.width, bottom = r.y + r.height;
    out.push_back({take_text(text), r.x, r.y, right, bottom});
  }
  return out;
}

class WinRtEngine final : public OcrEngine {
 public:
  WinRtEngine(Ref<abi::OcrEngineStatics> statics, Ref<abi::OcrEngine> engine)
      : statics_(std::move(statics)), engine_(std::move(engine)) {}

  std::optional<std::uint32_t> max_dimension() override {
    UINT32 max = 0;
    if (FAILED(statics_->get_MaxImageDimension(&max))) return std::nullopt;
    return max;
  }

  std::optional<std::vector<std::vector<desktop::OcrWord>>> recognise(const std::vector<std::uint8_t>& bgra,
                                                                      std::uint32_t width,
                                                                      std::uint32_t height) override {
    Ref<IInspectable> bitmap = bitmap_of(bgra, width, height);
    if (!bitmap) return std::nullopt;
    auto lines = read(bitmap.get());
    // The bitmap's memory goes now rather than whenever the runtime lets go.
    if (auto closable = bitmap.as<abi::Closable>(abi::IID_CLOSABLE)) closable->Close();
    return lines;
  }

 private:
  static Ref<IInspectable> bitmap_of(const std::vector<std::uint8_t>& bgra, std::uint32_t width,
                                     std::uint32_t height) {
    Ref<IInspectable> bitmap, writer_object, buffer;
    HString writer_class(L"Windows.Storage.Streams.DataWriter");
    if (!writer_class.get() || FAILED(RoActivateInstance(writer_class.get(), writer_object.put())))
      return bitmap;
    auto writer = writer_object.as<abi::DataWriter>(abi::IID_DATA_WRITER);
    auto bitmaps = factory<abi::SoftwareBitmapStatics>(L"Windows.Graphics.Imaging.SoftwareBitmap",
                                                       abi::IID_SOFTWARE_BITMAP_STATICS);
    if (!writer || !bitmaps ||
        FAILED(writer->WriteBytes(UINT32(bgra.size()), const_cast<BYTE*>(bgra.data()))) ||
        FAILED(writer->DetachBuffer(buffer.put())) || !buffer ||
        FAILED(bitmaps->CreateCopyFromBuffer(buffer.get(), abi::PIXEL_FORMAT_BGRA8, INT32(width), INT32(height),
                                             bitmap.put())))
      bitmap.reset();
    return bitmap;
  }

  std::optional<std::vector<std::vector<desktop::OcrWord>>> read(IInspectable* bitmap) {
    Ref<abi::AsyncOperation<abi::OcrResult>> operation;
    Ref<abi::OcrResult> result;
    Ref<abi::VectorView<abi::OcrLine>> lines;
    UINT32 count = 0;
    if (FAILED(engine_->RecognizeAsync(bitmap, operation.put())) || !operation || !wait_for(*operation) ||
        FAILED(operation->GetResults(result.put())) || !result || FAILED(result->get_Lines(lines.put())) ||
        !lines || FAILED(lines->get_Size(&count)))
      return std::nullopt;
    std::vector<std::vector<desktop::OcrWord>> out;
    for (UINT32 i = 0; i < count; ++i) {
      Ref<abi::OcrLine> line;
      if (FAILED(lines->GetAt(i, line.put())) || !line) return std::nullopt;
      auto words = words_of(*line);
      if (!words) return std::nullopt;
      out.push_back(std::move(*words));
    }
    return out;
  }

  Ref<abi::OcrEngineStatics> statics_;
  Ref<abi::OcrEngine> engine_;
};

struct MadeEngine {
  std::unique_ptr<OcrEngine> engine;
  bool english = false;
};

MadeEngine create_ocr_engine() {
  // Already in an apartment of another kind, or in this one: we go on.
  (void)RoInitialize(RO_INIT_MULTITHREADED);
  auto statics = factory<abi::OcrEngineStatics>(L"Windows.Media.Ocr.OcrEngine", abi::IID_OCR_ENGINE_STATICS);
  if (!statics) return {};
  Ref<abi::OcrEngine> engine = engine_for_language(*statics, L"en-US");
  bool english = bool(engine);
  if (!engine && FAILED(statics->TryCreateFromUserProfileLanguages(engine.put()))) engine.reset();
  if (!engine) return {};
  return {std::make_unique<WinRtEngine>(std::move(statics), std::move(engine)), english};
}

}  // namespace

ThreadOcr thread_ocr_engine() {
  // Each thread's engine is kept in a slot of Windows' own, which frees it as
  // the thread ends: the C++ runtime's list of thread-exit destructors
  // (winpthreads) was found broken by the time a linked run's thread ended. A
  // thread on which no engine could be made remembers that too.
  static const DWORD slot = FlsAlloc([](void* mine) { delete static_cast<MadeEngine*>(mine); });
  if (slot == FLS_OUT_OF_INDEXES) return {};
  auto* mine = static_cast<MadeEngine*>(FlsGetValue(slot));
  if (!mine) {
    mine = new MadeEngine(create_ocr_engine());
    if (!FlsSetValue(slot, mine)) {
      delete mine;
      return {};
    }
  }
  return {mine->engine.get(), mine->english};
}

}  // namespace quarv::win
