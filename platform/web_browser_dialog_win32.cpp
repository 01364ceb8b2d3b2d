// The sign-in dialog on Windows: dialog template 5013 (sign_in_dialog.rc)
// with the system's web browser control in place of its control 5007,
// hosted through plain COM: a client site, an in-place site and frame, and
// a DWebBrowserEvents2 sink that hears DocumentComplete (dispatch id 259)
// for the page and every frame in it.
//
// The dialog runs its own modal loop, so that the browser sees its keys
// first (IOleInPlaceActiveObject::TranslateAccelerator) and the dialog's
// keyboard handling after; the thread's other windows are disabled
// meanwhile. Enter (IDOK) does not end the dialog: only the owner does,
// through End, or the user with Cancel, the close box or Escape (2).
#include <windows.h>

#include <exdisp.h>
#include <ole2.h>
#include <oleauto.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/web_browser_dialog_win32.h"

namespace quillbox::platform {
namespace {

constexpr int kTemplate = 5013;
constexpr int kBrowserControl = 5007;
constexpr int kCancelButton = 5011;
constexpr DISPID kDocumentComplete = 259;

// {8856F961-340A-11D0-A96B-00C04FD705A2}: the system's web browser.
constexpr CLSID kWebBrowser = {
    0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};
// {34A715A0-6587-11D0-924A-0020AFC7AC4D}: DWebBrowserEvents2.
constexpr IID kWebBrowserEvents2 = {
    0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};
// {D30C1661-CDAF-11D0-8A3E-00C04FC9E26E}: IWebBrowser2.
constexpr IID kWebBrowser2 = {
    0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};

// The module (the plug-in's DLL, or a test program) that holds this code
// and, linked beside it, the dialog template.
HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

template <typename Interface>
void ReleaseAndClear(Interface*& pointer) {
  if (pointer != nullptr) {
    pointer->Release();
    pointer = nullptr;
  }
}

}  // namespace

// COM interfaces are released, never deleted through a base pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The container's COM objects in one: their lifetime is the dialog's run
// (the browser is closed and lets go of them before they are deleted), so
// the reference count is kept for COM's rules but never frees the object.
struct WebBrowserDialog::Host final : public IOleClientSite,
                                      public IOleInPlaceSite,
                                      public IOleInPlaceFrame,
                                      public IDispatch {
  explicit Host(WebBrowserDialog& owner) : dialog(owner) {}

  WebBrowserDialog& dialog;
  HWND frame = nullptr;      // the dialog
  HWND container = nullptr;  // control 5007, the browser's parent window
  IOleObject* object = nullptr;
  IWebBrowser2* browser = nullptr;
  IOleInPlaceActiveObject* active = nullptr;
  IConnectionPoint* events = nullptr;
  DWORD cookie = 0;
  ULONG references = 1;

  // Creates the control inside the container and connects the event sink;
  // false when the system has no web browser control.
  bool Create();
  void Destroy();
  RECT Area() const {
    RECT area{};
    GetClientRect(container, &area);
    return area;
  }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) {
      return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
      *out = static_cast<IOleClientSite*>(this);
    } else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceSite)) {
      *out = static_cast<IOleInPlaceSite*>(this);
    } else if (IsEqualIID(iid, IID_IOleInPlaceUIWindow) || IsEqualIID(iid, IID_IOleInPlaceFrame)) {
      *out = static_cast<IOleInPlaceFrame*>(this);
    } else if (IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, kWebBrowserEvents2)) {
      *out = static_cast<IDispatch*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return references > 1 ? --references : 1; }

  // IOleClientSite
  HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
    if (moniker != nullptr) {
      *moniker = nullptr;
    }
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** containerOut) override {
    if (containerOut != nullptr) {
      *containerOut = nullptr;
    }
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow (for the site and the frame alike)
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
    if (window == nullptr) {
      return E_POINTER;
    }
    *window = container;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frameOut,
                                             IOleInPlaceUIWindow** document, LPRECT position,
                                             LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    if (frameOut != nullptr) {
      *frameOut = static_cast<IOleInPlaceFrame*>(this);
      AddRef();
    }
    if (document != nullptr) {
      *document = nullptr;
    }
    if (position != nullptr) {
      *position = Area();
    }
    if (clip != nullptr) {
      *clip = Area();
    }
    if (info != nullptr) {
      info->fMDIApp = FALSE;
      info->hwndFrame = frame;
      info->haccel = nullptr;
      info->cAccelEntries = 0;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override {
    ReleaseAndClear(active);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceUIWindow
  HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject* activated,
                                            LPCOLESTR) override {
    ReleaseAndClear(active);
    active = activated;
    if (active != nullptr) {
      active->AddRef();
    }
    return S_OK;
  }

  // IOleInPlaceFrame
  HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

  // IDispatch: the DWebBrowserEvents2 sink; only DocumentComplete is heard.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count != nullptr) {
      *count = 0;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    // DocumentComplete(IDispatch* frame, VARIANT* url): the arguments come
    // last to first, so the URL is the first.
    if (id != kDocumentComplete || parameters == nullptr || parameters->cArgs < 2) {
      return S_OK;
    }
    const VARIANT* url = &parameters->rgvarg[0];
    if (url->vt == (VT_BYREF | VT_VARIANT)) {
      url = url->pvarVal;
    }
    if (url == nullptr || url->vt != VT_BSTR || url->bstrVal == nullptr) {
      return S_OK;
    }
    const std::wstring text(url->bstrVal, SysStringLen(url->bstrVal));
    dialog.Deliver([&](Events& owner) { owner.DocumentComplete(text); });
    return S_OK;
  }
};

#pragma GCC diagnostic pop

bool WebBrowserDialog::Host::Create() {
  if (FAILED(CoCreateInstance(kWebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                              reinterpret_cast<void**>(&object)))) {
    object = nullptr;
    return false;
  }
  object->SetClientSite(static_cast<IOleClientSite*>(this));
  OleSetContainedObject(object, TRUE);
  RECT area = Area();
  object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(this), 0,
                 container, &area);
  if (FAILED(object->QueryInterface(kWebBrowser2, reinterpret_cast<void**>(&browser)))) {
    browser = nullptr;
    return false;
  }
  IConnectionPointContainer* points = nullptr;
  if (SUCCEEDED(object->QueryInterface(IID_IConnectionPointContainer,
                                       reinterpret_cast<void**>(&points)))) {
    if (SUCCEEDED(points->FindConnectionPoint(kWebBrowserEvents2, &events)) &&
        FAILED(events->Advise(static_cast<IDispatch*>(this), &cookie))) {
      ReleaseAndClear(events);
    }
    points->Release();
  }
  return true;
}

void WebBrowserDialog::Host::Destroy() {
  if (events != nullptr) {
    events->Unadvise(cookie);
    ReleaseAndClear(events);
  }
  if (browser != nullptr) {
    browser->Stop();
  }
  ReleaseAndClear(browser);
  ReleaseAndClear(active);
  if (object != nullptr) {
    object->Close(OLECLOSE_NOSAVE);
    object->SetClientSite(nullptr);
    ReleaseAndClear(object);
  }
}

namespace {

INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* dialog = reinterpret_cast<WebBrowserDialog*>(GetWindowLongPtrW(window, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      return TRUE;
    case WM_COMMAND:
      if (dialog != nullptr && (LOWORD(wParam) == kCancelButton || LOWORD(wParam) == IDCANCEL)) {
        dialog->End(2);
      }
      return TRUE;  // IDOK (Enter in the page) ends nothing
    case WM_CLOSE:
      if (dialog != nullptr) {
        dialog->End(2);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

// The thread's other top-level windows, disabled while the dialog runs so
// that it is modal for whatever the host shows.
struct EnabledWindows {
  HWND dialog;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectEnabled(HWND window, LPARAM data) {
  auto* collect = reinterpret_cast<EnabledWindows*>(data);
  if (window != collect->dialog && IsWindowVisible(window) && IsWindowEnabled(window)) {
    collect->windows.push_back(window);
  }
  return TRUE;
}

std::vector<HWND> DisableThreadWindows(HWND dialog) {
  EnabledWindows collect{dialog, {}};
  EnumThreadWindows(GetCurrentThreadId(), &CollectEnabled, reinterpret_cast<LPARAM>(&collect));
  for (HWND window : collect.windows) {
    EnableWindow(window, FALSE);
  }
  return collect.windows;
}

void CenterOnScreen(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

WebBrowserDialog::~WebBrowserDialog() = default;

bool WebBrowserDialog::BrowserAvailable() {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IUnknown* probe = nullptr;
  const bool available = SUCCEEDED(CoCreateInstance(
      kWebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&probe)));
  ReleaseAndClear(probe);
  if (SUCCEEDED(init)) {
    CoUninitialize();
  }
  return available;
}

template <typename Call>
void WebBrowserDialog::Deliver(Call call) {
  if (events_ == nullptr || ended_) {
    return;
  }
  try {
    call(*events_);
  } catch (...) {
    failure_ = std::current_exception();
    End(2);
  }
}

int WebBrowserDialog::Run(const std::wstring& title, const std::wstring& cancelLabel,
                          Events& events) {
  const HRESULT init = OleInitialize(nullptr);
  struct Uninitialize {
    bool needed;
    ~Uninitialize() {
      if (needed) {
        OleUninitialize();
      }
    }
  } uninitialize{SUCCEEDED(init)};

  ended_ = false;
  result_ = 2;
  failure_ = nullptr;
  HWND window = CreateDialogParamW(ThisModule(), MAKEINTRESOURCEW(kTemplate), nullptr, &DialogProc,
                                   reinterpret_cast<LPARAM>(this));
  if (window == nullptr) {
    throw std::runtime_error("the sign-in dialog cannot be created (error " +
                             std::to_string(GetLastError()) + ")");
  }
  Host host(*this);
  std::vector<HWND> disabled;
  // However the run ends (its loop ends, or an exception on the way),
  // nothing of it reaches the owner any more, the windows it disabled are
  // enabled again and the dialog is gone.
  struct Teardown {
    WebBrowserDialog& dialog;
    Host& host;
    HWND window;
    const std::vector<HWND>& disabled;
    ~Teardown() {
      dialog.events_ = nullptr;
      for (HWND other : disabled) {
        EnableWindow(other, TRUE);
      }
      host.Destroy();
      dialog.host_ = nullptr;
      DestroyWindow(window);
    }
  };
  {
    const Teardown teardown{*this, host, window, disabled};
    host.frame = window;
    host.container = GetDlgItem(window, kBrowserControl);
    host_ = &host;
    SetWindowTextW(window, title.c_str());
    SetDlgItemTextW(window, kCancelButton, cancelLabel.c_str());
    const bool created = host.container != nullptr && host.Create();
    CenterOnScreen(window);
    disabled = DisableThreadWindows(window);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);

    events_ = &events;
    if (created) {
      Deliver([](Events& owner) { owner.Started(); });
    } else {
      failure_ = std::make_exception_ptr(
          std::runtime_error("the system's web browser control cannot be created"));
      ended_ = true;
    }
    MSG message{};
    while (!ended_) {
      const BOOL got = GetMessageW(&message, nullptr, 0, 0);
      if (got == 0) {
        PostQuitMessage(static_cast<int>(message.wParam));  // for the host's own loop
        break;
      }
      if (got == -1) {
        break;
      }
      if (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST &&
          host.active != nullptr && host.active->TranslateAccelerator(&message) == S_OK) {
        continue;
      }
      if (IsDialogMessageW(window, &message)) {
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  if (failure_) {
    std::rethrow_exception(std::exchange(failure_, nullptr));
  }
  return result_;
}

void WebBrowserDialog::Navigate(const std::wstring& url) {
  if (host_ == nullptr || host_->browser == nullptr) {
    return;
  }
  BSTR address = SysAllocStringLen(url.data(), static_cast<UINT>(url.size()));
  if (address == nullptr) {
    throw std::bad_alloc();
  }
  VARIANT none;
  VariantInit(&none);
  host_->browser->Navigate(address, &none, &none, &none, &none);
  SysFreeString(address);
}

std::wstring WebBrowserDialog::LocationUrl() {
  if (host_ == nullptr || host_->browser == nullptr) {
    return {};
  }
  BSTR location = nullptr;
  if (FAILED(host_->browser->get_LocationURL(&location)) || location == nullptr) {
    return {};
  }
  std::wstring text(location, SysStringLen(location));
  SysFreeString(location);
  return text;
}

void WebBrowserDialog::End(int result) {
  if (host_ == nullptr || ended_) {
    return;  // not running, or already ending
  }
  ended_ = true;
  result_ = result;
  PostMessageW(host_->frame, WM_NULL, 0, 0);  // wakes the loop
}

}  // namespace quillbox::platform
