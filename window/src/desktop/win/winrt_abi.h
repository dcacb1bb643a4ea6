/*
 * Gives C++ the vtable layout of each runtime object on the path from pixels to words. Bytes go
 * into a DataWriter, whose detached buffer SoftwareBitmapStatics copies into a bitmap; an engine
 * obtained from OcrEngineStatics recognises it asynchronously. AsyncInfo tells when the operation
 * has ended, and its result is then walked from lines to words to rectangles and text. Methods
 * report failure through their HRESULT and return objects through out-parameters, as references
 * the caller must release.
 */
#pragma once
// The few Windows Runtime interfaces that text recognition calls, declared
// here: the system headers of the cross compiler have none of them. Each is a
// COM interface, so its methods must stay in their slot order; the virtual
// functions below are that order (slots 0 to 5 are IUnknown's and
// IInspectable's). Parameters of slots we never call are left opaque.
#include <windows.h>
#include <inspectable.h>
#include <winstring.h>

namespace quarv::win::abi {

// The runtime writes straight into this struct, so the four floats must keep their order and type.
// Edges are derived: x 10 and width 30 put the right edge at 40.
struct Rect {
  float x, y, width, height;
};

// The fixed int type matches the 32 bits the runtime writes. wait_for sleeps while STARTED and
// counts only COMPLETED as success.
enum AsyncStatus : int { STARTED = 0, COMPLETED = 1, CANCELED = 2, FAILED = 3 };

// Must agree with the byte order to_bgra produces: RGB 255, 0, 0 is stored as 0, 0, 255, 255.
constexpr int PIXEL_FORMAT_BGRA8 = 87;

// T appears only behind pointers, so the slots are the same for every result type.
template <class T>
struct AsyncOperation : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE put_Completed(IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Completed(IUnknown** handler) = 0;
  // Valid only once the operation has completed, hence called after wait_for returns true.
  virtual HRESULT STDMETHODCALLTYPE GetResults(T** results) = 0;
};

// Indices run from 0 to the size less one; an empty view has size 0.
template <class T>
struct VectorView : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, T** item) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE IndexOf(T* item, UINT32* index, boolean* found) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMany(UINT32 start, UINT32 capacity, T** items, UINT32* count) = 0;
};

// A separate interface of the same operation object, reached by QueryInterface; casting an
// AsyncOperation pointer to it would call the wrong slots.
struct AsyncInfo : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* code) = 0;
  virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

// Close frees the bitmap's memory but not the reference, which is still released afterwards. It
// comes after the lines are read.
struct Closable : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

struct OcrWord : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_BoundingRect(Rect* rect) = 0;
  // The returned string belongs to the caller; take_text deletes it.
  virtual HRESULT STDMETHODCALLTYPE get_Text(HSTRING* text) = 0;
};

struct OcrLine : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Words(VectorView<OcrWord>** words) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Text(HSTRING* text) = 0;
};

struct OcrResult : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Lines(VectorView<OcrLine>** lines) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TextAngle(IInspectable** angle) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Text(HSTRING* text) = 0;
};

struct OcrEngine : IInspectable {
  // Returns before recognition is done. The bitmap must be the very pointer CreateCopyFromBuffer
  // gave: the callee expects the bitmap's own interface, though the type here is only
  // IInspectable.
  virtual HRESULT STDMETHODCALLTYPE RecognizeAsync(IInspectable* bitmap,
                                                   AsyncOperation<OcrResult>** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RecognizerLanguage(IInspectable** language) = 0;
};

// The uncalled slots hold the others in place: without the two before it, TryCreateFromLanguage
// would move from slot 9 to slot 7 and call get_AvailableRecognizerLanguages.
struct OcrEngineStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_MaxImageDimension(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AvailableRecognizerLanguages(IInspectable** languages) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsLanguageSupported(IInspectable* language, boolean* supported) = 0;
  // Can succeed and still give a null engine, so callers test the pointer as well as the HRESULT.
  virtual HRESULT STDMETHODCALLTYPE TryCreateFromLanguage(IInspectable* language, OcrEngine** engine) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryCreateFromUserProfileLanguages(OcrEngine** engine) = 0;
};

struct LanguageFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateLanguage(HSTRING tag, IInspectable** language) = 0;
};

struct SoftwareBitmapStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Copy(IInspectable* source, IInspectable** copy) = 0;
  virtual HRESULT STDMETHODCALLTYPE Convert(IInspectable* source, int format, IInspectable** converted) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConvertWithAlpha(IInspectable* source, int format, int alpha,
                                                     IInspectable** converted) = 0;
  // Copies the pixels, so the buffer may go once this returns. A 100 by 50 BGRA picture needs
  // 20000 bytes.
  virtual HRESULT STDMETHODCALLTYPE CreateCopyFromBuffer(IInspectable* buffer, int format, INT32 width,
                                                         INT32 height, IInspectable** bitmap) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCopyWithAlphaFromBuffer(IInspectable* buffer, int format, INT32 width,
                                                                  INT32 height, int alpha,
                                                                  IInspectable** bitmap) = 0;
};

// Only WriteBytes (slot 12) and DetachBuffer (slot 31) are called; the rest keep those two numbers
// right.
struct DataWriter : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_UnstoredBufferLength(UINT32* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_UnicodeEncoding(int* encoding) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UnicodeEncoding(int encoding) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ByteOrder(int* order) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ByteOrder(int order) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteByte(BYTE value) = 0;
  // Only reads the bytes, which lets bitmap_of cast their const away.
  virtual HRESULT STDMETHODCALLTYPE WriteBytes(UINT32 length, BYTE* bytes) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteBuffer(IInspectable* buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteBufferRange(IInspectable* buffer, UINT32 start, UINT32 count) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteBoolean(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteGuid(GUID value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteInt16(INT16 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteInt32(INT32 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteInt64(INT64 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteUInt16(UINT16 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteUInt32(UINT32 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteUInt64(UINT64 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteSingle(FLOAT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteDouble(DOUBLE value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteDateTime(INT64 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteTimeSpan(INT64 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteString(HSTRING value, UINT32* code_units) = 0;
  virtual HRESULT STDMETHODCALLTYPE MeasureString(HSTRING value, UINT32* code_units) = 0;
  virtual HRESULT STDMETHODCALLTYPE StoreAsync(IInspectable** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE FlushAsync(IInspectable** operation) = 0;
  // Hands over what was written so far, so it must follow WriteBytes.
  virtual HRESULT STDMETHODCALLTYPE DetachBuffer(IInspectable** buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE DetachStream(IInspectable** stream) = 0;
};

// {5BFFA85A-3384-3540-9940-699120D428A8}
constexpr GUID IID_OCR_ENGINE_STATICS = {0x5bffa85a, 0x3384, 0x3540, {0x99, 0x40, 0x69, 0x91, 0x20, 0xd4, 0x28, 0xa8}};
// {9B0252AC-0C27-44F8-B792-9793FB66C63E}
constexpr GUID IID_LANGUAGE_FACTORY = {0x9b0252ac, 0x0c27, 0x44f8, {0xb7, 0x92, 0x97, 0x93, 0xfb, 0x66, 0xc6, 0x3e}};
// {DF0385DB-672F-4A9D-806E-C2442F343E86}
constexpr GUID IID_SOFTWARE_BITMAP_STATICS = {
    0xdf0385db, 0x672f, 0x4a9d, {0x80, 0x6e, 0xc2, 0x44, 0x2f, 0x34, 0x3e, 0x86}};
// {64B89265-D341-4922-B38A-DD4AF8808C4E}
constexpr GUID IID_DATA_WRITER = {0x64b89265, 0xd341, 0x4922, {0xb3, 0x8a, 0xdd, 0x4a, 0xf8, 0x80, 0x8c, 0x4e}};
// {00000036-0000-0000-C000-000000000046}
constexpr GUID IID_ASYNC_INFO = {0x00000036, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {30D5A829-7FA4-4026-83BB-D75BAE4EA99E}
constexpr GUID IID_CLOSABLE = {0x30d5a829, 0x7fa4, 0x4026, {0x83, 0xbb, 0xd7, 0x5b, 0xae, 0x4e, 0xa9, 0x9e}};

}  // namespace quarv::win::abi
