// The drawing surfaces over GDI.
#include "classlib/Graphics.h"

#include <cstdlib>

#include "os/win32/win.h"

namespace {

HDC DC(void* handle) { return static_cast<HDC>(handle); }

// A GDI object selected into a context for one drawing call: the previous one goes back and the object
// is deleted when the call is over.
class Selected {
 public:
  // The flag owned says whether the destructor deletes the object: false for stock objects, which
  // belong to the system, true for those made for one call.
  Selected(HDC dc, HGDIOBJ object, bool owned) : dc_(dc), object_(object), owned_(owned) {
    previous_ = ::SelectObject(dc_, object_);
  }
  // The order matters: GDI does not delete an object that is still selected into a context, so the
  // previous one goes back first.
  ~Selected() {
    ::SelectObject(dc_, previous_);
    if (owned_) ::DeleteObject(object_);
  }
  // A copy would restore and delete the same object twice. SelectBrush and SelectPen can still
  // return one by value, as it is built directly in the caller's variable.
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  HDC dc_;
  HGDIOBJ object_;
  HGDIOBJ previous_;
  bool owned_;
};

Selected SelectBrush(HDC dc, const TBrush& brush) {
  // The null brush leaves the inside of a shape unpainted.
  if (brush.Style == bsClear) return Selected(dc, ::GetStockObject(NULL_BRUSH), false);
  return Selected(dc, ::CreateSolidBrush(COLORREF(ColorToRGB(brush.Color))), true);
}

Selected SelectPen(HDC dc, const TPen& pen) {
  ::SetROP2(dc, R2_COPYPEN);
  // Every style but psClear is drawn as a solid line; with the null pen the shape gets no outline.
  if (pen.Style == psClear) return Selected(dc, ::GetStockObject(NULL_PEN), false);
  return Selected(dc, ::CreatePen(PS_SOLID, pen.Width, COLORREF(ColorToRGB(pen.Color))), true);
}

}  // namespace

// The font as a GDI object; used by the controls as well as the canvas.
HFONT CreateFontHandle(const TFont& font) {
  const TFontStyles style = font.Style();
  const os::win32::SystemText face(font.Name(), os::win32::SystemText::Plain, os::Malformed::Replace);
  // Takes the W or the A function together with a name of the matching character type, so the long
  // argument list stands here once.
  const auto create = [&](auto createFont, auto name) {
    // To GDI a negative height is the height of the characters, a positive one that of the whole
    // cell. The caller owns the handle and must delete it.
    return createFont(font.Height(), 0, 0, 0, (style & fsBold) ? FW_BOLD : FW_NORMAL, (style & fsItalic) != 0,
                      (style & fsUnderline) != 0, (style & fsStrikeOut) != 0, font.Charset(), OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, name);
  };
  return os::win32::NtFamily() ? create(::CreateFontW, face.W()) : create(::CreateFontA, face.A());
}

namespace {

// A text as GDI's calls take it, with its length: UTF-16 on the NT family, the code page on the 95 family;
// a fault in it shows as U+FFFD.
struct Shown {
  explicit Shown(const std::string& text) {
    if (nt) wide = os::win32::Wide(text, os::Malformed::Replace).value_or(std::wstring());
    else ansi = os::win32::Ansi(text, os::Malformed::Replace).value_or(std::string());
  }
  // Set before the constructor's body runs, which reads it; it also tells the callers which of the
  // two strings is filled.
  bool nt = os::win32::NtFamily();
  std::wstring wide;
  std::string ansi;
};

SIZE Extent(HDC dc, const TFont& font, const std::string& text) {
  Selected selected(dc, CreateFontHandle(font), true);
  const Shown shown(text);
  // Stays 0 x 0 if the measuring call fails.
  SIZE size{};
  shown.nt ? ::GetTextExtentPoint32W(dc, shown.wide.data(), int(shown.wide.size()), &size)
           : ::GetTextExtentPoint32A(dc, shown.ansi.data(), int(shown.ansi.size()), &size);
  return size;
}

}  // namespace

TColor ColorToRGB(TColor color) {
  // A negative value names a system colour by its low byte: 0x80000005, as a signed 32-bit number,
  // gives GetSysColor(5), the window background.
  if (color < 0) return TColor(::GetSysColor(color & 0xFF));
  return color;
}

void TCanvas::FillRect(const TRect& rect) {
  if (Brush.Style == bsClear) return;
  // GDI leaves out the right and bottom edges: a rectangle from 0 to 10 fills the pixels 0 to 9.
  const RECT r{rect.Left, rect.Top, rect.Right, rect.Bottom};
  HBRUSH brush = ::CreateSolidBrush(COLORREF(ColorToRGB(Brush.Color)));
  ::FillRect(DC(dc_), &r, brush);
  ::DeleteObject(brush);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  // Brush and pen must both live until the shape is drawn; leaving the method puts the old ones
  // back.
  Selected brush = SelectBrush(DC(dc_), Brush);
  Selected pen = SelectPen(DC(dc_), Pen);
  ::Rectangle(DC(dc_), x1, y1, x2, y2);
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  Selected brush = SelectBrush(DC(dc_), Brush);
  Selected pen = SelectPen(DC(dc_), Pen);
  ::Ellipse(DC(dc_), x1, y1, x2, y2);
}

// Only remembers the point. LineTo hands it to GDI, so the position does not depend on the
// context's own.
void TCanvas::MoveTo(int x, int y) {
  penX_ = x;
  penY_ = y;
}

void TCanvas::LineTo(int x, int y) {
  Selected pen = SelectPen(DC(dc_), Pen);
  ::MoveToEx(DC(dc_), penX_, penY_, nullptr);
  ::LineTo(DC(dc_), x, y);
  // The end becomes the start of the next line. GDI does not draw the end point itself, so a
  // joined line supplies that pixel.
  penX_ = x;
  penY_ = y;
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  Selected font(DC(dc_), CreateFontHandle(Font), true);
  ::SetTextColor(DC(dc_), COLORREF(ColorToRGB(Font.Color())));
  // A clear brush lets the background show between the letters; otherwise their cells are filled
  // with the brush's colour.
  if (Brush.Style == bsClear) {
    ::SetBkMode(DC(dc_), TRANSPARENT);
  } else {
    ::SetBkMode(DC(dc_), OPAQUE);
    ::SetBkColor(DC(dc_), COLORREF(ColorToRGB(Brush.Color)));
  }
  const Shown shown(text);
  shown.nt ? ::TextOutW(DC(dc_), x, y, shown.wide.data(), int(shown.wide.size()))
           : ::TextOutA(DC(dc_), x, y, shown.ansi.data(), int(shown.ansi.size()));
}

int TCanvas::TextWidth(const std::string& text) { return Extent(DC(dc_), Font, text).cx; }

int TCanvas::TextHeight(const std::string& text) { return Extent(DC(dc_), Font, text).cy; }

void TCanvas::Draw(int x, int y, TBitmap& bitmap) {
  ::BitBlt(DC(dc_), x, y, bitmap.Width(), bitmap.Height(), DC(bitmap.Canvas().Handle()), 0, 0, SRCCOPY);
}

// Outside the clipping region GetPixel returns CLR_INVALID, which is passed on as it is.
TColor TCanvas::Pixel(int x, int y) const { return TColor(::GetPixel(DC(dc_), x, y)); }

// A memory context with a 32-bit DIB section selected into it.
struct TBitmap::Surface {
  HDC dc = ::CreateCompatibleDC(nullptr);
  HBITMAP bitmap = nullptr;
  // The bitmap the context was created with, needed by Release to free ours from the context.
  HGDIOBJ original = nullptr;

  ~Surface() {
    Release();
    ::DeleteDC(dc);
  }
  void Release() {
    // Without a bitmap there is nothing to undo, so SetSize and the destructor may call this at
    // any time.
    if (bitmap == nullptr) return;
    ::SelectObject(dc, original);
    ::DeleteObject(bitmap);
    bitmap = nullptr;
  }
};

TBitmap::TBitmap() = default;

// Defined here because deleting surface_ needs the complete Surface type.
TBitmap::~TBitmap() = default;

TBitmap::Surface& TBitmap::Made() {
  if (surface_ == nullptr) {
    // Held locally until the context is known to exist, so a failure leaves surface_ null and the
    // next call tries again.
    auto surface = std::make_unique<Surface>();
    if (surface->dc == nullptr) throw Exception("Cannot create a drawing surface");
    surface_ = std::move(surface);
    canvas_.SetHandle(surface_->dc);
    if (!resource_.empty()) {
      // The name is taken out and the size zeroed before Draw, which calls SetSize. With a 32 x 32
      // picture the size is already 32 x 32 from the header, and SetSize would otherwise return
      // without making a bitmap.
      const std::string resource = std::move(resource_);
      resource_.clear();
      width_ = height_ = 0;
      Draw(resource);
    }
  }
  return *surface_;
}

// Drops the surface and the canvas's handle to its context together. Name and size are left for
// the caller to set.
void TBitmap::Forget() {
  surface_.reset();
  canvas_.SetHandle(nullptr);
}

TCanvas& TBitmap::Canvas() {
  Made();
  return canvas_;
}

void TBitmap::SetSize(int width, int height) {
  // The same size keeps the picture, or its waiting resource; any other size discards the
  // contents.
  if (width == width_ && height == height_) return;
  // Cleared before Made, which would otherwise load the picture just to have it thrown away.
  resource_.clear();
  Surface& surface = Made();
  surface.Release();
  // If creating the new bitmap fails, the size already says that there is none. A zero or negative
  // size ends here, with an empty bitmap.
  width_ = height_ = 0;
  if (width <= 0 || height <= 0) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(surface.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) throw Exception("Cannot create a bitmap of %d x %d pixels", {width, height});
  surface.bitmap = bitmap;
  surface.original = ::SelectObject(surface.dc, bitmap);
  width_ = width;
  height_ = height;
}

void TBitmap::Assign(const TPersistent* source) {
  auto* bitmap = dynamic_cast<const TBitmap*>(source);
  // A null source or one of another class is left to the base class.
  if (bitmap == nullptr) return TPersistent::Assign(source);
  if (bitmap == this) return;
  // A picture still waiting in the resources is copied as its name.
  if (!bitmap->resource_.empty()) {
    Forget();
    resource_ = bitmap->resource_;
    width_ = bitmap->width_;
    height_ = bitmap->height_;
    return;
  }
  // The source has no waiting resource here, so a size other than 0 x 0 means that its surface
  // exists.
  SetSize(bitmap->width_, bitmap->height_);
  if (!Empty()) ::BitBlt(Made().dc, 0, 0, width_, height_, bitmap->surface_->dc, 0, 0, SRCCOPY);
}

void TBitmap::LoadFromResourceName(const std::string& name) {
  // Only the size is read now, from the resource's header; the picture is drawn when it is needed.
  HMODULE module = ::GetModuleHandleA(nullptr);
  HRSRC found = ::FindResourceA(module, name.c_str(), RT_BITMAP);
  HGLOBAL data = found != nullptr ? ::LoadResource(module, found) : nullptr;
  const void* bytes = data != nullptr ? ::LockResource(data) : nullptr;
  const DWORD size = found != nullptr ? ::SizeofResource(module, found) : 0;
  if (bytes == nullptr || size < sizeof(BITMAPCOREHEADER)) throw Exception("Resource %s not found", {name});
  int width = 0, height = 0;
  // Both header kinds begin with their own size, so this field can be read before the kind is
  // known. The older core header has narrower size fields.
  if (static_cast<const BITMAPCOREHEADER*>(bytes)->bcSize == sizeof(BITMAPCOREHEADER)) {
    width = static_cast<const BITMAPCOREHEADER*>(bytes)->bcWidth;
    height = static_cast<const BITMAPCOREHEADER*>(bytes)->bcHeight;
  } else if (size >= sizeof(BITMAPINFOHEADER)) {
    width = static_cast<const BITMAPINFOHEADER*>(bytes)->biWidth;
    // A negative height marks rows stored from the top down: -48 is a picture 48 pixels high.
    height = std::abs(static_cast<const BITMAPINFOHEADER*>(bytes)->biHeight);
  } else {
    throw Exception("Resource %s not found", {name});
  }
  // Reached only after the header was read, so a missing resource leaves the present picture
  // untouched.
  Forget();
  resource_ = name;
  width_ = width;
  height_ = height;
}

// Draws the resource's picture on a new surface of its size.
void TBitmap::Draw(const std::string& resource) {
  HBITMAP picture = static_cast<HBITMAP>(
      ::LoadImageA(::GetModuleHandleA(nullptr), resource.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (picture == nullptr) throw Exception("Resource %s not found", {resource});
  BITMAP info{};
  ::GetObjectA(picture, sizeof info, &info);
  // Made has set surface_ before it calls Draw, so SetSize only adds the bitmap to it.
  SetSize(info.bmWidth, info.bmHeight);
  HDC source = ::CreateCompatibleDC(surface_->dc);
  HGDIOBJ previous = ::SelectObject(source, picture);
  ::BitBlt(surface_->dc, 0, 0, width_, height_, source, 0, 0, SRCCOPY);
  ::SelectObject(source, previous);
  ::DeleteDC(source);
  ::DeleteObject(picture);
}
