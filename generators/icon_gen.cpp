// icon_gen <folder>: writes the bundle icons (32x32.png, 128x128.png, 128x128@2x.png,
// icon.ico, icon.icns) from the icon artwork. The ICO and ICNS containers are written by hand:
// each is a short header and a list of PNG images, and no packaged library writes both.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/icon_art.hpp"

namespace {

std::string png_of_size(int size) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
  brassmoor::config::draw_icon_art(size, rgba.data());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4, nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  std::string png;
  if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", &error, nullptr)) {
    png.assign(buffer, length);
  } else {
    std::fprintf(stderr, "icon_gen: %s\n", error != nullptr ? error->message : "cannot encode PNG");
    g_clear_error(&error);
  }
  g_free(buffer);
  g_object_unref(pixbuf);
  return png;
}

void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

void put_be(std::string& out, std::uint32_t value) {
  for (int i = 3; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// ICO with PNG images: 6-byte header, a 16-byte entry per image, then the images.
std::string ico(const std::vector<int>& sizes) {
  std::vector<std::string> images;
  for (int size : sizes) images.push_back(png_of_size(size));
  std::string out;
  put_le(out, 0, 2);
  put_le(out, 1, 2);  // icon
  put_le(out, static_cast<std::uint32_t>(images.size()), 2);
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    out += static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]);  // 0 means 256
    out += static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]);
    out += '\0';  // no palette
    out += '\0';
    put_le(out, 1, 2);   // colour planes
    put_le(out, 32, 2);  // bits per pixel
    put_le(out, static_cast<std::uint32_t>(images[i].size()), 4);
    put_le(out, offset, 4);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) out += image;
  return out;
}

// ICNS: "icns" and the total length, then typed PNG entries with their lengths (big endian).
std::string icns() {
  const std::pair<const char*, int> entries[] = {{"ic07", 128}, {"ic08", 256}, {"ic09", 512}};
  std::string body;
  for (const auto& [type, size] : entries) {
    std::string png = png_of_size(size);
    body += type;
    put_be(body, static_cast<std::uint32_t>(png.size() + 8));
    body += png;
  }
  std::string out = "icns";
  put_be(out, static_cast<std::uint32_t>(body.size() + 8));
  return out + body;
}

bool write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  file.close();
  if (!file || bytes.empty()) {
    std::fprintf(stderr, "icon_gen: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: icon_gen <folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  bool written = write(folder / "32x32.png", png_of_size(32)) && write(folder / "128x128.png", png_of_size(128)) &&
                 write(folder / "128x128@2x.png", png_of_size(256)) &&
                 write(folder / "icon.ico", ico({16, 32, 48, 256})) && write(folder / "icon.icns", icns());
  return written ? 0 : 1;
}
