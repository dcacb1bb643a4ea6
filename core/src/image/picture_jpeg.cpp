// JPEG through libjpeg(-turbo). libjpeg reports errors through error_exit,
// which here longjmps back into `guarded`, the one setjmp of this file; the
// code the jump may skip (the work functions and the callbacks) holds only
// plain C values, so no object with a destructor is ever jumped over.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>

// jpeglib.h needs size_t and FILE declared before it (cstdio, above).
#include <jpeglib.h>
#include <jerror.h>

#include "image/picture.h"

namespace quarv::picture {
namespace {

struct JpegFault {
  jpeg_error_mgr manager;  // first, so the library's pointer to it is one to us
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX] = "";
};

void on_error(j_common_ptr info) {
  auto* fault = reinterpret_cast<JpegFault*>(info->err);
  info->err->format_message(info, fault->text);
  std::longjmp(fault->jump, 1);
}

// Warnings and traces go nowhere: a damaged but readable file still decodes.
void on_message(j_common_ptr, int) {}
void on_output(j_common_ptr) {}

void install(JpegFault& fault, jpeg_error_mgr*& err) {
  err = jpeg_std_error(&fault.manager);
  fault.manager.error_exit = on_error;
  fault.manager.emit_message = on_message;
  fault.manager.output_message = on_output;
}

// Runs `work` with libjpeg's error jump set; false when libjpeg failed.
bool guarded(JpegFault& fault, void (*work)(void*), void* context) {
  if (setjmp(fault.jump)) return false;
  work(context);
  return true;
}

// ---- writing

// A destination that fills a vector, growing it as libjpeg asks for room.
struct VectorDestination {
  jpeg_destination_mgr manager;  // first, see JpegFault
  std::vector<std::uint8_t>* out;
};

bool grow(std::vector<std::uint8_t>& out) noexcept {
  try {
    out.resize(std::max<std::size_t>(out.size() * 2, 64 * 1024));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void on_init(j_compress_ptr info) {
  auto* dest = reinterpret_cast<VectorDestination*>(info->dest);
  if (!grow(*dest->out)) ERREXIT(info, JERR_OUT_OF_MEMORY);
  dest->manager.next_output_byte = dest->out->data();
  dest->manager.free_in_buffer = dest->out->size();
}

boolean on_full(j_compress_ptr info) {
  auto* dest = reinterpret_cast<VectorDestination*>(info->dest);
  std::size_t used = dest->out->size();
  if (!grow(*dest->out)) ERREXIT(info, JERR_OUT_OF_MEMORY);
  dest->manager.next_output_byte = dest->out->data() + used;
  dest->manager.free_in_buffer = dest->out->size() - used;
  return TRUE;
}

void on_term(j_compress_ptr info) {
  auto* dest = reinterpret_cast<VectorDestination*>(info->dest);
  dest->out->resize(dest->out->size() - dest->manager.free_in_buffer);
}

struct JpegWrite {
  jpeg_compress_struct* info;
  VectorDestination* dest;
  const Frame* frame;
  int quality;
};

void write_jpeg(void* context) {
  auto* job = static_cast<JpegWrite*>(context);
  jpeg_compress_struct* info = job->info;
  const Frame& frame = *job->frame;
  jpeg_create_compress(info);
  info->dest = &job->dest->manager;
  info->image_width = frame.width;
  info->image_height = frame.height;
  info->input_components = 3;
  info->in_color_space = JCS_RGB;
  jpeg_set_defaults(info);
  jpeg_set_colorspace(info, JCS_YCbCr);
  for (int c = 0; c < 3; ++c) {
    info->comp_info[c].h_samp_factor = 1;
    info->comp_info[c].v_samp_factor = 1;
  }
  jpeg_set_quality(info, job->quality, TRUE);  // TRUE: entries held to 255, baseline
  info->optimize_coding = FALSE;              // the standard's Huffman tables
  info->arith_code = FALSE;
  info->write_JFIF_header = TRUE;
  info->dct_method = JDCT_ISLOW;
  jpeg_start_compress(info, TRUE);
  while (info->next_scanline < info->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(frame.at(0, info->next_scanline));
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
}

// ---- reading

struct JpegRead {
  jpeg_decompress_struct* info;
  std::span<const std::uint8_t> bytes;
  Frame* frame = nullptr;
};

void read_jpeg_header(void* context) {
  auto* job = static_cast<JpegRead*>(context);
  jpeg_decompress_struct* info = job->info;
  jpeg_create_decompress(info);
  jpeg_mem_src(info, job->bytes.data(), static_cast<unsigned long>(job->bytes.size()));
  jpeg_read_header(info, TRUE);
  info->out_color_space = JCS_RGB;  // grey and YCbCr alike
  jpeg_calc_output_dimensions(info);
}

void read_jpeg_pixels(void* context) {
  auto* job = static_cast<JpegRead*>(context);
  jpeg_decompress_struct* info = job->info;
  jpeg_start_decompress(info);
  if (info->output_components != 3 || info->output_width != job->frame->width ||
      info->output_height != job->frame->height)
    ERREXIT(info, JERR_CONVERSION_NOTIMPL);
  while (info->output_scanline < info->output_height) {
    JSAMPROW row = job->frame->at(0, info->output_scanline);
    jpeg_read_scanlines(info, &row, 1);
  }
}

Error broken(const JpegFault& fault) { return fail(std::string("broken JPEG picture: ") + fault.text); }

// Whether the bytes could hold the blocks the header claims. Huffman coding
// spends at least one bit on every block of every component in its first
// scan; arithmetic coding has no such floor, so it is taken on trust.
bool may_hold_blocks(const jpeg_decompress_struct& info, std::size_t bytes) {
  if (info.arith_code) return true;
  std::uint64_t blocks = 0;
  for (int c = 0; c < info.num_components; ++c)
    blocks += std::uint64_t(info.comp_info[c].width_in_blocks) * info.comp_info[c].height_in_blocks;
  return blocks / 8 <= bytes;
}

}  // namespace

std::vector<std::uint8_t> encode_jpeg(const Frame& frame, int quality) {
  std::vector<std::uint8_t> out;
  if (!is_whole(frame) || frame.width > 65535 || frame.height > 65535) return out;
  JpegFault fault;
  jpeg_compress_struct info{};
  install(fault, info.err);
  VectorDestination dest{{nullptr, 0, on_init, on_full, on_term}, &out};
  JpegWrite job{&info, &dest, &frame, std::clamp(quality, 1, 100)};
  bool ok = guarded(fault, write_jpeg, &job);
  jpeg_destroy_compress(&info);
  if (!ok) out.clear();
  return out;
}

Result<Frame> decode_jpeg(std::span<const std::uint8_t> bytes) {
  JpegFault fault;
  jpeg_decompress_struct info{};
  install(fault, info.err);
  struct Cleanup {
    jpeg_decompress_struct* info;
    ~Cleanup() { jpeg_destroy_decompress(info); }
  } cleanup{&info};

  JpegRead job{&info, bytes};
  if (!guarded(fault, read_jpeg_header, &job)) return broken(fault);
  if (auto checked = check_size(info.output_width, info.output_height); !checked)
    return fail("unsupported JPEG picture: " + checked.error());
  if (!may_hold_blocks(info, bytes.size())) return fail("broken JPEG picture: the file is too short for its size");
  auto frame = make_frame(info.output_width, info.output_height);
  if (!frame) return fail("unsupported JPEG picture: " + frame.error());
  job.frame = &*frame;
  if (!guarded(fault, read_jpeg_pixels, &job)) return broken(fault);
  return frame;
}

}  // namespace quarv::picture
