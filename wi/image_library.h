// The binding to the image library (ImageMagick's MagickWand interface,
// version 6), loaded at run time with dlopen the first time an Image object
// is made. One function pointer per entry point bound, named after the
// entry point with "fn" in front; transforms look their entry points up by
// name when used (find_routine). The prototypes are declared here, the few
// types they need with them: no header of the library is used.
//
// Threads: the binding is filled once on the GUI thread and only read
// afterwards; the Image objects that call it live on that thread.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <string>

namespace zema {

// The library's opaque types, by pointer only.
struct MagickWand;
struct PixelWand;
using MagickBooleanType = unsigned int;  // 0 false, 1 true
// Pixel storage of the pixel exchange calls: one byte a channel.
constexpr int kMagickCharPixel = 1;

extern MagickWand* (*fnNewMagickWand)();
extern MagickBooleanType (*fnMagickSetImagePixels)(MagickWand*, ssize_t x, ssize_t y, size_t columns, size_t rows,
                                                   const char* map, int storage, const void* pixels);
extern MagickBooleanType (*fnMagickGetImagePixels)(MagickWand*, ssize_t x, ssize_t y, size_t columns, size_t rows,
                                                   const char* map, int storage, void* pixels);
extern MagickBooleanType (*fnMagickReadImage)(MagickWand*, const char* path);
extern MagickBooleanType (*fnMagickWriteImage)(MagickWand*, const char* path);
extern MagickWand* (*fnDestroyMagickWand)(MagickWand*);
extern char* (*fnMagickGetImageFormat)(MagickWand*);
extern char** (*fnMagickQueryFormats)(const char* pattern, size_t* count);
extern void* (*fnMagickRelinquishMemory)(void*);
extern MagickBooleanType (*fnMagickGetSize)(const MagickWand*, size_t* columns, size_t* rows);
extern MagickBooleanType (*fnMagickSetSize)(MagickWand*, size_t columns, size_t rows);
extern size_t (*fnMagickGetImageHeight)(MagickWand*);
extern size_t (*fnMagickGetImageWidth)(MagickWand*);
extern MagickBooleanType (*fnMagickScaleImage)(MagickWand*, size_t columns, size_t rows);
extern char* (*fnMagickGetFilename)(const MagickWand*);
extern MagickBooleanType (*fnMagickConstituteImage)(MagickWand*, size_t columns, size_t rows, const char* map,
                                                    int storage, const void* pixels);
extern ssize_t (*fnMagickGetImageIndex)(MagickWand*);
extern MagickBooleanType (*fnMagickSetImageIndex)(MagickWand*, ssize_t index);
extern size_t (*fnMagickGetNumberImages)(MagickWand*);
extern MagickBooleanType (*fnMagickRemoveImage)(MagickWand*);
extern MagickBooleanType (*fnMagickSetImageBackgroundColor)(MagickWand*, const PixelWand*);
extern MagickBooleanType (*fnMagickGetImageBackgroundColor)(MagickWand*, PixelWand*);
extern size_t (*fnMagickGetImageCompressionQuality)(MagickWand*);
extern MagickBooleanType (*fnMagickSetImageCompressionQuality)(MagickWand*, size_t quality);
extern MagickBooleanType (*fnMagickSetImageFormat)(MagickWand*, const char* format);
extern PixelWand* (*fnNewPixelWand)();
extern void (*fnPixelSetBlue)(PixelWand*, double);
extern void (*fnPixelSetGreen)(PixelWand*, double);
extern void (*fnPixelSetRed)(PixelWand*, double);
extern PixelWand* (*fnDestroyPixelWand)(PixelWand*);

// The library file tried when none is named: Debian's MagickWand 6.
extern const char* const kDefaultImageLibrary;
// The environment variable that names another library file.
extern const char* const kImageLibraryVariable;

// Names the library file the next load tries (empty: the environment
// variable ZEMA_IMAGE_LIBRARY when set, else kDefaultImageLibrary). A
// library already bound stays bound. GUI thread. A test seam: the program
// never calls it (the variable or the default names the file); tests name
// a missing file to meet the failed load.
void set_image_library_file(const std::string& file);
// The file the next load tries, by the rule above. Reads only.
std::string image_library_file();

// Binds the library: 0 when bound (at once when it already is), else 1.
// A file that cannot be loaded shows the message box "Could not load the
// ImageMagick library (FILE) - check ImageMagick is properly installed",
// followed by ".\r\n\r\nDiagnostic message: " and the loader's own text,
// captioned "ZEMA Error" with the stop icon (ShowMessageBox flags 16); a
// library lacking any entry point is unloaded without a message. A failed
// load is tried again at the next call. On the first binding the library's
// resource limits are set (kImageLimit…), so that a file declaring a huge
// image fails with an error instead of exhausting memory or disk. Writes
// the binding.
int initialise_imagemagick();
// For tests: forgets the binding, so that the next initialise_imagemagick
// loads the file named then. The library stays mapped and the entry points
// keep their addresses, so Images alive go on working. GUI thread.
void forget_image_library_binding();
// The address of `name` in the bound library, or null (also unbound).
void* find_routine(const char* name);

// Resource limits set at binding: pixels of one image, bytes of pixel
// cache in memory and mapped, bytes on disk (none: a cache that does not
// fit in memory fails), and the largest side.
constexpr unsigned long long kImageLimitArea = 256ull << 20;
constexpr unsigned long long kImageLimitMemory = 1ull << 30;
constexpr unsigned long long kImageLimitDisk = 0;
constexpr unsigned long long kImageLimitSide = 32768;

// Whether an image of `cols` × `rows` pixels lies within the library's
// effective limits: those above, or the tighter ones of its own
// configuration, read back at binding. Reads the binding's limits.
bool image_size_within_limits(unsigned long long cols, unsigned long long rows);

// A path for the library from a file name (host characters): the name
// itself when it begins with "/", else "./" and the name, so that the
// library's own prefixes ("|" a command, "@" a list of files, "FORMAT:" a
// coder) are never read as anything but a file name. A name naming a
// coder through an explicit "FORMAT:" cannot be written; the format
// follows the file's extension or the `format` property.
std::string image_library_path(const std::string& name);

}  // namespace zema
