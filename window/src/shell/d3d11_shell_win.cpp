// The shell over a Win32 window and Direct3D 11. The window is transparent
// through DirectComposition where the system has it (a premultiplied swap
// chain composed by the desktop); without it (older systems, Wine) the swap
// chain draws into the window itself and the transparent part shows black.
#include <windows.h>
#include <d3d11.h>
#include <dcomp.h>
#include <dxgi1_2.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <system_error>
#include <vector>

#include <imgui_impl_dx11.h>
#include <imgui_impl_win32.h>

#include "base/clock.h"
#include "base/wide_win.h"
#include "desktop/win/win_desktop.h"
#include "shell/adapter.h"
#include "shell/frame.h"
#include "shell/shell.h"
#include "shell/win_drag.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hwnd, UINT msg, WPARAM w, LPARAM l);

namespace quarv::shell {

const bool HAS_DIRECT3D = true;

namespace {

constexpr UINT WAKE = WM_APP + 1;  // another thread asks for a frame
constexpr double FRAME = 1.0 / 60;

template <typename T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// What Direct3D needs for one window: the device, the swap chain and its
// target, and DirectComposition's objects when the window is composed.
struct Gpu {
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  IDXGISwapChain1* swap = nullptr;
  ID3D11RenderTargetView* target = nullptr;
  ID3D11BlendState* premultiplied = nullptr;
  IDCompositionDevice* composition = nullptr;
  IDCompositionTarget* composition_target = nullptr;
  IDCompositionVisual* visual = nullptr;
  std::vector<ID3D11ShaderResourceView*> textures;

  ~Gpu() {
    for (ID3D11ShaderResourceView*& t : textures) release(t);
    release(target);
    release(visual);
    release(composition_target);
    release(composition);
    release(swap);
    release(premultiplied);
    release(context);
    release(device);
  }
};

// The blend the pill's premultiplied colours need, set by the first command
// of every draw list over the renderer's own straight-alpha blend.
Gpu* current_gpu = nullptr;
void blend_premultiplied(const ImDrawList*, const ImDrawCmd*) {
  const float factor[4] = {0, 0, 0, 0};
  current_gpu->context->OMSetBlendState(current_gpu->premultiplied, factor, 0xffffffff);
}

std::string hresult_text(const char* what, HRESULT hr) {
  return std::string(what) + " failed (" + std::system_category().message(int(hr)) + ")";
}

// Every adapter, with what it is and whether it can make a device for us.
std::vector<main::Adapter> list_adapters(IDXGIFactory1* factory, std::vector<IDXGIAdapter1*>& found) {
  std::vector<main::Adapter> adapters;
  IDXGIAdapter1* adapter = nullptr;
  for (UINT i = 0; factory->EnumAdapters1(i, &adapter) != DXGI_ERROR_NOT_FOUND; ++i) {
    DXGI_ADAPTER_DESC1 desc{};
    adapter->GetDesc1(&desc);
    main::Adapter a;
    constexpr UINT MICROSOFT = 0x1414;  // the basic renderer, remote and virtual machines' adapters
    if (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) a.kind = main::AdapterKind::Cpu;
    else if (desc.VendorId == MICROSOFT) a.kind = main::AdapterKind::Virtual;
    else if (desc.DedicatedVideoMemory >= (std::size_t(512) << 20)) a.kind = main::AdapterKind::Discrete;
    else a.kind = main::AdapterKind::Integrated;
    a.presents = SUCCEEDED(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0,
                                             D3D11_SDK_VERSION, nullptr, nullptr, nullptr));
    adapters.push_back(a);
    found.push_back(adapter);
  }
  return adapters;
}

Result<void> make_device(Gpu& gpu) {
  IDXGIFactory1* factory = nullptr;
  HRESULT hr = CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return fail(hresult_text("CreateDXGIFactory1", hr));
  std::vector<IDXGIAdapter1*> found;
  std::vector<main::Adapter> adapters = list_adapters(factory, found);
  Result<std::size_t> chosen = main::pick_adapter(adapters, true);
  Result<void> made;
  if (!chosen) {
    made = fail(chosen.error());
  } else {
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
    hr = D3D11CreateDevice(found[*chosen], D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels,
                           2, D3D11_SDK_VERSION, &gpu.device, nullptr, &gpu.context);
    if (FAILED(hr)) made = fail(hresult_text("D3D11CreateDevice", hr));
  }
  for (IDXGIAdapter1* a : found) a->Release();
  factory->Release();
  return made;
}

// DirectComposition, looked up when it is needed: a system without it keeps
// an opaque window rather than not starting.
using CreateComposition = HRESULT(WINAPI*)(IDXGIDevice*, REFIID, void**);
bool compose(Gpu& gpu, HWND window, IDXGIFactory2* factory, const DXGI_SWAP_CHAIN_DESC1& desc) {
  HMODULE dcomp = LoadLibraryW(L"dcomp.dll");
  auto create = dcomp ? reinterpret_cast<CreateComposition>(
                            reinterpret_cast<void*>(GetProcAddress(dcomp, "DCompositionCreateDevice")))
                      : nullptr;
  IDXGIDevice* dxgi = nullptr;
  if (!create || FAILED(gpu.device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi))))
    return false;
  bool ok = SUCCEEDED(create(dxgi, __uuidof(IDCompositionDevice), reinterpret_cast<void**>(&gpu.composition))) &&
            SUCCEEDED(factory->CreateSwapChainForComposition(gpu.device, &desc, nullptr, &gpu.swap)) &&
            SUCCEEDED(gpu.composition->CreateTargetForHwnd(window, TRUE, &gpu.composition_target)) &&
            SUCCEEDED(gpu.composition->CreateVisual(&gpu.visual)) && SUCCEEDED(gpu.visual->SetContent(gpu.swap)) &&
            SUCCEEDED(gpu.composition_target->SetRoot(gpu.visual)) && SUCCEEDED(gpu.composition->Commit());
  dxgi->Release();
  if (!ok) {
    release(gpu.visual);
    release(gpu.composition_target);
    release(gpu.composition);
    release(gpu.swap);
  }
  return ok;
}

Result<void> make_swap_chain(Gpu& gpu, HWND window, bool transparent, UINT width, UINT height) {
  IDXGIDevice* dxgi = nullptr;
  IDXGIAdapter* adapter = nullptr;
  IDXGIFactory2* factory = nullptr;
  HRESULT hr = gpu.device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi));
  if (SUCCEEDED(hr)) hr = dxgi->GetAdapter(&adapter);
  if (SUCCEEDED(hr)) hr = adapter->GetParent(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory));
  if (adapter) adapter->Release();
  if (dxgi) dxgi->Release();
  if (FAILED(hr)) return fail(hresult_text("the DXGI factory", hr));
  DXGI_SWAP_CHAIN_DESC1 desc{};
  desc.Width = width;
  desc.Height = height;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 2;
  desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
  desc.AlphaMode = DXGI_ALPHA_MODE_PREMULTIPLIED;
  bool composed = transparent && compose(gpu, window, factory, desc);
  if (!composed) {
    desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.BufferCount = 1;
    hr = factory->CreateSwapChainForHwnd(gpu.device, window, &desc, nullptr, nullptr, &gpu.swap);
  }
  factory->Release();
  if (FAILED(hr)) return fail(hresult_text("the swap chain", hr));
  return {};
}

void make_target(Gpu& gpu) {
  ID3D11Texture2D* back = nullptr;
  if (SUCCEEDED(gpu.swap->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&back)))) {
    gpu.device->CreateRenderTargetView(back, nullptr, &gpu.target);
    back->Release();
  }
}

Result<void> make_blend(Gpu& gpu) {
  D3D11_BLEND_DESC desc{};
  D3D11_RENDER_TARGET_BLEND_DESC& rt = desc.RenderTarget[0];
  rt.BlendEnable = TRUE;
  rt.SrcBlend = rt.SrcBlendAlpha = D3D11_BLEND_ONE;
  rt.DestBlend = rt.DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
  rt.BlendOp = rt.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  rt.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  HRESULT hr = gpu.device->CreateBlendState(&desc, &gpu.premultiplied);
  if (FAILED(hr)) return fail(hresult_text("the blend state", hr));
  return {};
}

// The screen's scale for the window: its DPI over 96, asked at run time
// (Windows 10 1607 and later), else the system's.
float dpi_scale(HWND window) {
  using GetDpi = UINT(WINAPI*)(HWND);
  static auto get_dpi = reinterpret_cast<GetDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  UINT dpi = get_dpi && window ? get_dpi(window) : 0;
  if (dpi == 0) {
    HDC screen = GetDC(nullptr);
    dpi = UINT(GetDeviceCaps(screen, LOGPIXELSX));
    ReleaseDC(nullptr, screen);
  }
  return dpi > 0 ? float(dpi) / 96 : 1.0f;
}

// The window's and the taskbar's icon from the straight-alpha picture.
HICON make_icon(const std::optional<Image>& icon) {
  if (!icon || icon->width <= 0) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = icon->width;
  header.bV5Height = -icon->height;  // top row first
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00ff0000;
  header.bV5GreenMask = 0x0000ff00;
  header.bV5BlueMask = 0x000000ff;
  header.bV5AlphaMask = 0xff000000;
  void* bits = nullptr;
  HDC dc = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, dc);
  if (!colour) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < std::size_t(icon->width) * icon->height; ++i) {
    out[i * 4 + 0] = icon->rgba[i * 4 + 2];
    out[i * 4 + 1] = icon->rgba[i * 4 + 1];
    out[i * 4 + 2] = icon->rgba[i * 4 + 0];
    out[i * 4 + 3] = icon->rgba[i * 4 + 3];
  }
  HBITMAP mask = CreateBitmap(icon->width, icon->height, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON handle = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(colour);
  return handle;
}

class D3dShell final : public Shell {
 public:
  explicit D3dShell(std::vector<std::string> args) : args_(std::move(args)) {}

  const FrameInput& input() const override { return input_; }
  void send(Command c) override { commands_.push_back(std::move(c)); }
  void repaint_after(double seconds) override { repaints_.at(clock::current().elapsed() + seconds); }
  float pixels_per_point() const override { return scale_; }
  const std::vector<std::string>& args() const override { return args_; }
  ImTextureID texture(const Image& image) override;

  // Any thread, also after the window is gone.
  void request_repaint() override {
    repaints_.now();
    std::lock_guard held(alive_lock_);
    if (window_) PostMessageW(window_, WAKE, 0, 0);
  }

  Result<void> open(const WindowOptions& options);
  HWND hwnd() const { return window_; }
  void run(Application& app);
  void close_window(bool opened);
  LRESULT on_message(HWND hwnd, UINT msg, WPARAM w, LPARAM l);

 private:
  void frame(Application& app);
  void resize_buffers(UINT width, UINT height);
  FrameInput measure() const;
  void carry_out(const Command& c);

  const std::vector<std::string> args_;
  Gpu gpu_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  std::mutex alive_lock_;
  FrameInput input_;
  std::vector<Command> commands_;
  Repaints repaints_;
  KeyTaps taps_{true};
  float scale_ = 1;
  double last_frame_ = -1;
  bool events_ = true;
  bool close_requested_ = false;
  bool closing_ = false;
  bool imgui_ = false;
};

D3dShell* the_shell = nullptr;  // the process's one window

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (the_shell) return the_shell->on_message(hwnd, msg, w, l);
  return DefWindowProcW(hwnd, msg, w, l);
}

ImTextureID D3dShell::texture(const Image& image) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = UINT(image.width);
  desc.Height = UINT(image.height);
  desc.MipLevels = desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  D3D11_SUBRESOURCE_DATA data{image.rgba.data(), UINT(image.width * 4), 0};
  ID3D11Texture2D* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  if (FAILED(gpu_.device->CreateTexture2D(&desc, &data, &texture))) return nullptr;
  gpu_.device->CreateShaderResourceView(texture, nullptr, &view);
  texture->Release();
  if (view) gpu_.textures.push_back(view);
  return view;
}

LRESULT D3dShell::on_message(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN)
    taps_.pressed(int(w), GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_MENU) < 0);
  // Text typed right after a press waits for the frame after the press's.
  if (msg == WM_CHAR && taps_.hold(unsigned(w))) {
    events_ = true;
    return 0;
  }
  if (imgui_ && ImGui_ImplWin32_WndProcHandler(hwnd, msg, w, l)) {
    events_ = true;
    return 1;
  }
  switch (msg) {
    case WM_CLOSE:
      // The application decides: it may cancel, or animate first.
      close_requested_ = true;
      events_ = true;
      return 0;
    case WM_SIZE:
      if (w != SIZE_MINIMIZED && gpu_.swap) resize_buffers(LOWORD(l), HIWORD(l));
      events_ = true;
      return 0;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(l);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      events_ = true;
      return 0;
    }
    case WAKE:
      return 0;
    default:
      break;
  }
  // Every input and every change of the window brings a frame.
  if ((msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) ||
      msg == WM_MOVE || msg == WM_PAINT || msg == WM_ACTIVATE || msg == WM_MOUSELEAVE || msg == WM_SETFOCUS ||
      msg == WM_KILLFOCUS)
    events_ = true;
  return DefWindowProcW(hwnd, msg, w, l);
}

Result<void> D3dShell::open(const WindowOptions& options) {
  win::make_dpi_aware();
  HINSTANCE instance = GetModuleHandleW(nullptr);
  icon_ = make_icon(options.icon);
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof(cls);
  cls.lpfnWndProc = window_proc;
  cls.hInstance = instance;
  cls.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  cls.hIcon = icon_;
  cls.hIconSm = icon_;
  cls.lpszClassName = L"QuarvPill";
  RegisterClassExW(&cls);
  scale_ = dpi_scale(nullptr);
  int x = options.position ? int(std::lround(options.position->x * scale_)) : CW_USEDEFAULT;
  int y = options.position ? int(std::lround(options.position->y * scale_)) : CW_USEDEFAULT;
  int w = int(std::lround(options.inner_size.x * scale_)), h = int(std::lround(options.inner_size.y * scale_));
  DWORD ex = WS_EX_APPWINDOW | (options.always_on_top ? WS_EX_TOPMOST : 0) |
             (options.transparent ? WS_EX_NOREDIRECTIONBITMAP : 0);
  std::wstring title = wide::from_utf8(options.title);
  HWND hwnd =
      CreateWindowExW(ex, cls.lpszClassName, title.c_str(), WS_POPUP, x, y, w, h, nullptr, nullptr, instance, nullptr);
  if (!hwnd) return fail(std::system_category().message(int(GetLastError())));
  {
    std::lock_guard held(alive_lock_);
    window_ = hwnd;
  }
  scale_ = dpi_scale(hwnd);
  Result<void> ready = make_device(gpu_);
  if (ready) ready = make_swap_chain(gpu_, hwnd, options.transparent, UINT(w), UINT(h));
  if (ready) ready = make_blend(gpu_);
  if (!ready) return ready;
  make_target(gpu_);
  if (icon_) {
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, LPARAM(icon_));
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, LPARAM(icon_));
  }
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // nothing of ImGui's own is saved
  imgui_ = true;
  ImGui_ImplWin32_Init(hwnd);
  if (!ImGui_ImplDX11_Init(gpu_.device, gpu_.context)) return fail("the Direct3D 11 renderer would not start");
  current_gpu = &gpu_;
  ShowWindow(hwnd, SW_SHOW);
  return {};
}

void D3dShell::resize_buffers(UINT width, UINT height) {
  release(gpu_.target);
  gpu_.swap->ResizeBuffers(0, width, height, DXGI_FORMAT_UNKNOWN, 0);
  make_target(gpu_);
}

FrameInput D3dShell::measure() const {
  FrameInput in;
  RECT r{};
  if (GetWindowRect(window_, &r)) in.outer = Rect{r.left / scale_, r.top / scale_, r.right / scale_, r.bottom / scale_};
  in.monitor = Vec{GetSystemMetrics(SM_CXSCREEN) / scale_, GetSystemMetrics(SM_CYSCREEN) / scale_};
  return in;
}

void D3dShell::frame(Application& app) {
  bool from_event = events_;
  events_ = false;
  repaints_.begin_frame();
  last_frame_ = clock::current().elapsed();
  scale_ = dpi_scale(window_);
  input_ = measure();
  input_.close_requested = std::exchange(close_requested_, false);

  ImGui_ImplDX11_NewFrame();
  ImGui_ImplWin32_NewFrame();
  if (taps_.show()) repaints_.now();
  measure_in_points(scale_);
  ImGui::NewFrame();
  app.update(*this);
  ImGui::Render();
  std::array<float, 4> clear = app.clear_color();
  gpu_.context->OMSetRenderTargets(1, &gpu_.target, nullptr);
  gpu_.context->ClearRenderTargetView(gpu_.target, clear.data());
  prepare_draw_data(ImGui::GetDrawData(), blend_premultiplied);
  ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData());
  gpu_.swap->Present(1, 0);
  bool cancelled = false;
  for (const Command& c : std::exchange(commands_, {})) {
    cancelled = cancelled || std::holds_alternative<command::CancelClose>(c);
    carry_out(c);
  }
  if (input_.close_requested && !cancelled) closing_ = true;
  // What an event changed shows fully one frame later.
  if (from_event) repaints_.now();
}

void D3dShell::carry_out(const Command& c) {
  if (std::holds_alternative<command::Close>(c)) closing_ = true;
  if (auto* move = std::get_if<command::OuterPosition>(&c))
    SetWindowPos(window_, nullptr, int(std::lround(move->at.x * scale_)), int(std::lround(move->at.y * scale_)), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (auto* size = std::get_if<command::InnerSize>(&c))
    SetWindowPos(window_, nullptr, 0, 0, int(std::lround(size->size.x * scale_)),
                 int(std::lround(size->size.y * scale_)), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (std::holds_alternative<command::Focus>(c)) SetForegroundWindow(window_);
  if (std::holds_alternative<command::Attention>(c)) {
    FLASHWINFO flash{sizeof(flash), window_, FLASHW_TRAY | FLASHW_TIMERNOFG, 0, 0};
    FlashWindowEx(&flash);
  }
  if (std::holds_alternative<command::StartDrag>(c)) start_system_drag(window_);
}

void D3dShell::run(Application& app) {
  // The font texture is made again from the atlas the application left.
  ImGui_ImplDX11_InvalidateDeviceObjects();
  premultiply_font_atlas();
  while (!closing_) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    double due = repaints_.due();
    double now = clock::current().elapsed();
    if (due != Repaints::NEVER) due = std::max(due, last_frame_ + FRAME);
    if (events_ || due <= now) {
      frame(app);
      continue;
    }
    DWORD wait = due == Repaints::NEVER ? INFINITE : DWORD(std::ceil((due - now) * 1000));
    MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

void D3dShell::close_window(bool opened) {
  if (imgui_) {
    ImGui_ImplDX11_Shutdown();
    ImGui_ImplWin32_Shutdown();
    ImGui::DestroyContext();
    imgui_ = false;
  }
  current_gpu = nullptr;
  HWND hwnd = nullptr;
  {
    std::lock_guard held(alive_lock_);
    std::swap(hwnd, window_);
  }
  // A window that opened closes as the program ends, taken away with the
  // process: destroying it first only adds the wait for it to hide (two
  // seconds under Wine without a window manager). One that failed to open
  // goes now, before a second try.
  if (hwnd && !opened) DestroyWindow(hwnd);
}

}  // namespace

Result<void> run_direct3d(const WindowOptions& options, const Creator& create) {
  auto shell = std::make_shared<D3dShell>(options.args);
  the_shell = shell.get();
  Result<void> opened = shell->open(options);
  if (opened) {
    std::unique_ptr<Application> app = create(shell, NativeWindow{shell->hwnd(), 0});
    shell->run(*app);
  }
  shell->close_window(bool(opened));
  the_shell = nullptr;
  return opened;
}

}  // namespace quarv::shell
