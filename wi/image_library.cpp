/*
 * Binds the ImageMagick wand library at run time and caps what it may use. The file to open comes
 * from set_image_library_file, else the ZEMA_IMAGE_LIBRARY environment variable, else a default.
 * initialise_imagemagick opens it and looks up every entry point in its table, and also the
 * resource limit setter. It sets the limits, then fills the global function pointers and keeps the
 * handle. The effective limits it reads back are what image_size_within_limits checks before calls
 * that could fail inside the library.
 */
#include "wi/image_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/build_profile.h"
#include "platform/message_box.h"

namespace zema {

// Each pointer stays null until the first binding in which every name of the table was found; a
// later failed binding leaves them as they were.
MagickWand* (*fnNewMagickWand)() = nullptr;
MagickBooleanType (*fnMagickSetImagePixels)(MagickWand*, ssize_t, ssize_t, size_t, size_t, const char*, int,
                                            const void*) = nullptr;
MagickBooleanType (*fnMagickGetImagePixels)(MagickWand*, ssize_t, ssize_t, size_t, size_t, const char*, int,
                                            void*) = nullptr;
MagickBooleanType (*fnMagickReadImage)(MagickWand*, const char*) = nullptr;
MagickBooleanType (*fnMagickWriteImage)(MagickWand*, const char*) = nullptr;
MagickWand* (*fnDestroyMagickWand)(MagickWand*) = nullptr;
char* (*fnMagickGetImageFormat)(MagickWand*) = nullptr;
char** (*fnMagickQueryFormats)(const char*, size_t*) = nullptr;
void* (*fnMagickRelinquishMemory)(void*) = nullptr;
MagickBooleanType (*fnMagickGetSize)(const MagickWand*, size_t*, size_t*) = nullptr;
MagickBooleanType (*fnMagickSetSize)(MagickWand*, size_t, size_t) = nullptr;
size_t (*fnMagickGetImageHeight)(MagickWand*) = nullptr;
size_t (*fnMagickGetImageWidth)(MagickWand*) = nullptr;
MagickBooleanType (*fnMagickScaleImage)(MagickWand*, size_t, size_t) = nullptr;
char* (*fnMagickGetFilename)(const MagickWand*) = nullptr;
MagickBooleanType (*fnMagickConstituteImage)(MagickWand*, size_t, size_t, const char*, int, const void*) = nullptr;
ssize_t (*fnMagickGetImageIndex)(MagickWand*) = nullptr;
MagickBooleanType (*fnMagickSetImageIndex)(MagickWand*, ssize_t) = nullptr;
size_t (*fnMagickGetNumberImages)(MagickWand*) = nullptr;
MagickBooleanType (*fnMagickRemoveImage)(MagickWand*) = nullptr;
MagickBooleanType (*fnMagickSetImageBackgroundColor)(MagickWand*, const PixelWand*) = nullptr;
MagickBooleanType (*fnMagickGetImageBackgroundColor)(MagickWand*, PixelWand*) = nullptr;
size_t (*fnMagickGetImageCompressionQuality)(MagickWand*) = nullptr;
MagickBooleanType (*fnMagickSetImageCompressionQuality)(MagickWand*, size_t) = nullptr;
MagickBooleanType (*fnMagickSetImageFormat)(MagickWand*, const char*) = nullptr;
PixelWand* (*fnNewPixelWand)() = nullptr;
void (*fnPixelSetBlue)(PixelWand*, double) = nullptr;
void (*fnPixelSetGreen)(PixelWand*, double) = nullptr;
void (*fnPixelSetRed)(PixelWand*, double) = nullptr;
PixelWand* (*fnDestroyPixelWand)(PixelWand*) = nullptr;

// Opened when neither set_image_library_file nor a non-empty environment variable names a file.
const char* const kDefaultImageLibrary = "libMagickWand-6.Q16.so.6";
const char* const kImageLibraryVariable = "ZEMA_IMAGE_LIBRARY";

namespace {

// Non-null once a binding has succeeded: initialise_imagemagick then returns 0 at once, and
// find_routine looks further names up through it.
void* magick_lib_handle = nullptr;
// The library's effective limits, read back at binding.
unsigned long long limit_width = kImageLimitSide, limit_height = kImageLimitSide, limit_area = kImageLimitArea;
// Set by set_image_library_file; while empty, the environment variable and then the default are
// used.
std::string named_file;

// The library's resource kinds (its ResourceType numbering).
enum : int {
  // Passed as the resource kind to the library's limit setter and getter; a different number would
  // limit a different resource.
  kAreaResource = 1,
  kDiskResource = 2,
  kMapResource = 4,
  kMemoryResource = 5,
  kWidthResource = 9,
  kHeightResource = 10
};

// One entry point of the table: its name and the pointer it fills.
struct Entry {
  const char* name;
  // The address of one of the typed function pointers, seen as void** so that one loop can fill
  // pointers of different types.
  void** slot;
};

// F is deduced from the pointer, so each table line names its pointer only once.
template <typename F>
Entry entry(const char* name, F* slot) {
  return Entry{name, reinterpret_cast<void**>(slot)};
}

}  // namespace

void set_image_library_file(const std::string& file) { named_file = file; }

std::string image_library_file() {
  if (!named_file.empty()) return named_file;
  // A variable that is set but empty is passed over, as if it were unset.
  if (const char* v = std::getenv(kImageLibraryVariable); v && *v) return v;
  return kDefaultImageLibrary;
}

// Only the handle is dropped, without closing it: the next initialise_imagemagick opens the file
// again, and the function pointers keep their values until that binding overwrites them.
void forget_image_library_binding() { magick_lib_handle = nullptr; }

// Gives null before any binding or for a name the library lacks.
void* find_routine(const char* name) { return magick_lib_handle ? ::dlsym(magick_lib_handle, name) : nullptr; }

int initialise_imagemagick() {
  if (magick_lib_handle) return 0;
  const std::string file = image_library_file();
  ::dlerror();
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    char message[2000];
    std::snprintf(message, sizeof message,
                  "Could not load the ImageMagick library (%s) - check ImageMagick is properly installed",
                  file.c_str());
    const char* why = ::dlerror();
    const std::size_t used = std::strlen(message);
    // The loader's reason is added only when the build profile allows it and it fits with 100
    // characters to spare; otherwise the message goes out without it.
    if (build_profile().image_library_diagnostic && why && std::strlen(why) + 100 < sizeof message - used)
      std::snprintf(message + used, sizeof message - used, ".\r\n\r\nDiagnostic message: %s", why);
    ShowMessageBox(message, "ZEMA Error", 16);
    return 1;
  }
  const Entry table[] = {
      entry("NewMagickWand", &fnNewMagickWand),
      entry("MagickSetImagePixels", &fnMagickSetImagePixels),
      entry("MagickGetImagePixels", &fnMagickGetImagePixels),
      entry("MagickReadImage", &fnMagickReadImage),
      entry("MagickWriteImage", &fnMagickWriteImage),
      entry("DestroyMagickWand", &fnDestroyMagickWand),
      entry("MagickGetImageFormat", &fnMagickGetImageFormat),
      entry("MagickQueryFormats", &fnMagickQueryFormats),
      entry("MagickRelinquishMemory", &fnMagickRelinquishMemory),
      entry("MagickGetSize", &fnMagickGetSize),
      entry("MagickSetSize", &fnMagickSetSize),
      entry("MagickGetImageHeight", &fnMagickGetImageHeight),
      entry("MagickGetImageWidth", &fnMagickGetImageWidth),
      entry("MagickScaleImage", &fnMagickScaleImage),
      entry("MagickGetFilename", &fnMagickGetFilename),
      entry("MagickConstituteImage", &fnMagickConstituteImage),
      entry("MagickGetImageIndex", &fnMagickGetImageIndex),
      entry("MagickSetImageIndex", &fnMagickSetImageIndex),
      entry("MagickGetNumberImages", &fnMagickGetNumberImages),
      entry("MagickRemoveImage", &fnMagickRemoveImage),
      entry("MagickSetImageBackgroundColor", &fnMagickSetImageBackgroundColor),
      entry("MagickGetImageBackgroundColor", &fnMagickGetImageBackgroundColor),
      entry("MagickGetImageCompressionQuality", &fnMagickGetImageCompressionQuality),
      entry("MagickSetImageCompressionQuality", &fnMagickSetImageCompressionQuality),
      entry("MagickSetImageFormat", &fnMagickSetImageFormat),
      entry("NewPixelWand", &fnNewPixelWand),
      entry("PixelSetBlue", &fnPixelSetBlue),
      entry("PixelSetGreen", &fnPixelSetGreen),
      entry("PixelSetRed", &fnPixelSetRed),
      entry("DestroyPixelWand", &fnDestroyPixelWand),
  };
  // Lookups are gathered here first, and the slots are written only after every name and the limit
  // setter are found. A library lacking any of them is closed and leaves all pointers untouched.
  void* found[std::size(table)];
  for (std::size_t i = 0; i < std::size(table); ++i) {
    found[i] = ::dlsym(handle, table[i].name);
    if (!found[i]) {
      ::dlclose(handle);
      return 1;
    }
  }
  // Without the limits a file's header alone could ask for any amount of
  // memory, or spill the pixel cache to disk.
  using SetLimit = MagickBooleanType (*)(int, unsigned long long);
  auto set_limit = reinterpret_cast<SetLimit>(::dlsym(handle, "MagickSetResourceLimit"));
  if (!set_limit) {
    ::dlclose(handle);
    return 1;
  }
  // Set before the handle is kept, so no image call can run against an unlimited library.
  set_limit(kAreaResource, kImageLimitArea);
  set_limit(kMemoryResource, kImageLimitMemory);
  set_limit(kMapResource, kImageLimitMemory);
  set_limit(kDiskResource, kImageLimitDisk);
  set_limit(kWidthResource, kImageLimitSide);
  set_limit(kHeightResource, kImageLimitSide);
  // The library keeps the tighter of these and its own configuration's
  // limits; an image beyond them fails inside it (some calls abort), so
  // the effective ones are read back and checked before such a call.
  using GetLimit = unsigned long long (*)(int);
  // The getter is optional: without it the program's own limits stay as the checked ones. With it,
  // the lower of each pair is kept.
  if (auto get_limit = reinterpret_cast<GetLimit>(::dlsym(handle, "MagickGetResourceLimit"))) {
    limit_width = std::min(get_limit(kWidthResource), kImageLimitSide);
    limit_height = std::min(get_limit(kHeightResource), kImageLimitSide);
    limit_area = std::min(get_limit(kAreaResource), kImageLimitArea);
  }
  for (std::size_t i = 0; i < std::size(table); ++i) *table[i].slot = found[i];
  magick_lib_handle = handle;
  return 0;
}

// Each side and the area must be within the limits read back at binding; e.g. 3000 by 2000 needs
// both sides within their limits and 6000000 within the area limit.
bool image_size_within_limits(unsigned long long cols, unsigned long long rows) {
  return cols <= limit_width && rows <= limit_height && cols * rows <= limit_area;
}

// A name without a leading slash becomes "./name", e.g. "x.so" gives "./x.so", so dlopen reads it
// as a path from the current directory instead of searching the library path.
std::string image_library_path(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return "./" + name;
}

}  // namespace zema
