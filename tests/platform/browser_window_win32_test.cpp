// The sign-in window on Windows, shown for real (under Wine on a virtual X
// server): the template's layout, the title and Cancel texts, the results
// of Cancel, the close box, Escape and End, and an owner's exception. The
// browser control is created, but no page is rendered where the system has
// no HTML engine (Wine without its Gecko add-on), so the callback rules
// are left to the shared rules table of the sign-in tests.
//
// With QUILLBOX_SCREENSHOT set to a file name, the window is saved there
// as a 24-bit BMP before it is cancelled, for a person to look at.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/browser_window.h"

namespace quillbox::platform {
namespace {

BOOL CALLBACK FindVisible(HWND window, LPARAM data) {
  if (IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(data) = window;
    return FALSE;
  }
  return TRUE;
}

// The dialog is the thread's one visible top-level window while it runs.
HWND DialogWindow() {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), &FindVisible, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::u16string TextOf(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return std::u16string(reinterpret_cast<const char16_t*>(text));
}

// A control's place in the dialog's client area, in pixels, and the same
// for a rectangle in dialog units as the dialog manager converts it.
RECT PixelsOf(HWND dialog, HWND control) {
  RECT pixels{};
  GetWindowRect(control, &pixels);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&pixels), 2);
  return pixels;
}

RECT PixelsOfUnits(HWND dialog, int x, int y, int width, int height) {
  RECT rect{x, y, x + width, y + height};
  MapDialogRect(dialog, &rect);
  return rect;
}

void ExpectSameRect(const RECT& actual, const RECT& expected) {
  EXPECT_EQ(actual.left, expected.left);
  EXPECT_EQ(actual.top, expected.top);
  EXPECT_EQ(actual.right, expected.right);
  EXPECT_EQ(actual.bottom, expected.bottom);
}

void SaveBitmap(HWND window, const char* path) {
  RECT rect{};
  GetWindowRect(window, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  BITMAPINFOHEADER info{};
  info.biSize = sizeof(info);
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  const int stride = (width * 3 + 3) & ~3;
  std::vector<char> pixels(static_cast<size_t>(stride) * height);
  GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
            DIB_RGB_COLORS);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(info);
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  if (FILE* out = std::fopen(path, "wb")) {
    std::fwrite(&file, sizeof(file), 1, out);
    std::fwrite(&info, sizeof(info), 1, out);
    std::fwrite(pixels.data(), 1, pixels.size(), out);
    std::fclose(out);
  }
}

// Lets the window paint, then runs `act` on it.
class Owner : public BrowserWindow::Events {
 public:
  explicit Owner(std::function<void(BrowserWindow&, HWND)> act) : act_(std::move(act)) {}

  void Started(BrowserWindow& window) override {
    started = true;
    HWND dialog = DialogWindow();
    ASSERT_NE(dialog, nullptr);
    for (int i = 0; i < 20; ++i) {  // a moment for the first paint
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      Sleep(10);
    }
    act_(window, dialog);
  }
  void DocumentComplete(BrowserWindow&, WideView) override {}

  bool started = false;

 private:
  std::function<void(BrowserWindow&, HWND)> act_;
};

const BrowserWindowTexts kTexts{u"Evernote", u"Abbrechen"};

TEST(Win32BrowserWindow, ShowsTheTemplateWithTheTextsAndCancelGivesTwo) {
  auto window = MakeWindowedBrowserWindow("");
  ASSERT_NE(window, nullptr) << "the system's web browser control cannot be created";
  Owner owner([](BrowserWindow& browser, HWND dialog) {
    EXPECT_EQ(TextOf(dialog), u"Evernote");
    HWND cancel = GetDlgItem(dialog, 5011);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(TextOf(cancel), u"Abbrechen");
    ExpectSameRect(PixelsOf(dialog, cancel), PixelsOfUnits(dialog, 439, 386, 49, 14));
    HWND browserArea = GetDlgItem(dialog, 5007);
    ASSERT_NE(browserArea, nullptr);
    ExpectSameRect(PixelsOf(dialog, browserArea), PixelsOfUnits(dialog, 7, 7, 481, 379));
    RECT client{};
    GetClientRect(dialog, &client);
    RECT whole{0, 0, 495, 406};
    MapDialogRect(dialog, &whole);
    EXPECT_EQ(client.right, whole.right);
    EXPECT_EQ(client.bottom, whole.bottom);
    // The control is in place inside its area.
    EXPECT_NE(GetWindow(browserArea, GW_CHILD), nullptr);
    browser.Navigate(u"about:blank");
    if (const char* path = std::getenv("QUILLBOX_SCREENSHOT")) {
      SaveBitmap(dialog, path);
    }
    PostMessageW(cancel, BM_CLICK, 0, 0);
  });
  EXPECT_EQ(window->RunModal(kTexts, owner), kDialogCancel);
  EXPECT_TRUE(owner.started);
  EXPECT_EQ(DialogWindow(), nullptr) << "the window is gone after the run";
}

TEST(Win32BrowserWindow, CloseBoxEscapeAndEnterEndItAsTheyShould) {
  const struct {
    const char* name;
    std::function<void(HWND)> act;
    int32_t result;
  } kCases[] = {
      {"close box", [](HWND dialog) { PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); },
       kDialogCancel},
      {"escape", [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); }, kDialogCancel},
      {"enter, then cancel",
       [](HWND dialog) {
         // Enter in the page reaches the dialog as IDOK; only the owner
         // ends the run with OK.
         PostMessageW(dialog, WM_COMMAND, IDOK, 0);
         PostMessageW(dialog, WM_COMMAND, 5011, 0);
       },
       kDialogCancel},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto window = MakeWindowedBrowserWindow("");
    ASSERT_NE(window, nullptr);
    Owner owner([&](BrowserWindow&, HWND dialog) { c.act(dialog); });
    EXPECT_EQ(window->RunModal(kTexts, owner), c.result);
  }
}

TEST(Win32BrowserWindow, EndGivesTheOwnersResultAndAWindowRunsAgain) {
  auto window = MakeWindowedBrowserWindow("");
  ASSERT_NE(window, nullptr);
  Owner ok([](BrowserWindow& browser, HWND) { browser.End(kDialogOk); });
  EXPECT_EQ(window->RunModal(kTexts, ok), kDialogOk);
  // End outside a run changes nothing; the next run starts afresh.
  window->End(kDialogOk);
  Owner cancel([](BrowserWindow&, HWND dialog) { PostMessageW(dialog, WM_CLOSE, 0, 0); });
  EXPECT_EQ(window->RunModal(kTexts, cancel), kDialogCancel);
}

TEST(Win32BrowserWindow, AnOwnersExceptionEndsTheRunAndLeavesIt) {
  auto window = MakeWindowedBrowserWindow("");
  ASSERT_NE(window, nullptr);
  Owner failing([](BrowserWindow&, HWND) { throw std::runtime_error("owner failed"); });
  EXPECT_THROW(window->RunModal(kTexts, failing), std::runtime_error);
  EXPECT_EQ(DialogWindow(), nullptr);
}

}  // namespace
}  // namespace quillbox::platform
