// The component store's operations over ComponentFile and the tie layer.
#include "files/component_store.h"

namespace zema {

std::string library_store_path(const ComponentSession&, std::int32_t) { return {}; }

int sup_fcreate(ComponentSession&, std::string_view, std::int32_t) { return kFileIoError; }
int sup_ftie(ComponentSession&, std::string_view, std::int32_t, std::int32_t, bool) { return kFileIoError; }
int sup_fread(ComponentSession&, std::int32_t, std::int64_t, std::int32_t, std::vector<std::uint8_t>&, ImageOrder*,
              std::uint64_t) {
  return kFileIoError;
}
int sup_fwrite(ComponentSession&, std::int32_t, std::int64_t, bool, std::span<const std::uint8_t>, std::int32_t,
               std::int64_t*, bool) {
  return kFileIoError;
}
int sup_frdci(ComponentSession&, std::int32_t, std::int64_t, std::int32_t, std::array<std::uint32_t, 9>&) {
  return kFileIoError;
}
int sup_fcsize(ComponentSession&, std::int32_t, std::int64_t, std::int32_t, std::array<std::uint32_t, 2>&) {
  return kFileIoError;
}
int sup_fdelete(ComponentSession&, std::int32_t, std::int64_t, std::int32_t) { return kFileIoError; }
int sup_fdrop(ComponentSession&, std::int32_t, std::int64_t, std::int32_t) { return kFileIoError; }
int sup_frdfi(ComponentSession&, std::int32_t, std::int32_t, std::array<std::uint32_t, 16>&) { return kFileIoError; }
int sup_fresize(ComponentSession&, std::int32_t, std::uint32_t, std::int32_t) { return kFileIoError; }
int sup_frdac(ComponentSession&, std::int32_t, std::int32_t, AccessMatrix&) { return kFileIoError; }
int sup_fstac(ComponentSession&, std::int32_t, std::int32_t, const AccessMatrix&) { return kFileIoError; }
int sup_fdup(ComponentSession&, std::int32_t, std::string_view, std::int32_t) { return kFileIoError; }
int sup_flib(ComponentSession&, std::int32_t, std::string_view, std::vector<std::string>&) { return kFileIoError; }

int sup_fread_prim(ComponentSession&, const LibraryRequest&, std::vector<std::uint8_t>&, ImageOrder*) {
  return kFileIoError;
}
int sup_fwrite_prim(ComponentSession&, const LibraryRequest&, std::span<const std::uint8_t>, bool) {
  return kFileIoError;
}
int sup_fcdel(ComponentSession&, const LibraryRequest&, bool&) { return kFileIoError; }
int sup_frci(ComponentSession&, const LibraryRequest&, std::uint32_t, bool, std::array<std::uint32_t, 9>&) {
  return kFileIoError;
}
int sup_ffdel(ComponentSession&, const LibraryRequest&, bool&) { return kFileIoError; }
int sup_fren(ComponentSession&, const LibraryRequest&, std::uint32_t, std::int32_t, std::int32_t, bool&) {
  return kFileIoError;
}
int sup_frep(ComponentSession&, const LibraryRequest&, std::uint32_t, std::int32_t, std::int32_t, bool&) {
  return kFileIoError;
}
int sup_fsqta(ComponentSession&, const LibraryRequest&, std::uint32_t, std::uint32_t&) { return kFileIoError; }
int sup_frfi(ComponentSession&, const LibraryRequest&, std::uint32_t, bool, std::array<std::uint32_t, 12>&) {
  return kFileIoError;
}
int sup_frui(ComponentSession&, const LibraryRequest&, std::array<std::uint32_t, 8>&) { return kFileIoError; }
int sup_flist(ComponentSession&, const LibraryRequest&, std::vector<std::uint32_t>&) { return kFileIoError; }
int sup_frdac_prim(ComponentSession&, const LibraryRequest&, AccessMatrix&) { return kFileIoError; }
int sup_fwtac(ComponentSession&, const LibraryRequest&, const AccessMatrix&) { return kFileIoError; }
int sup_ffhld(ComponentSession&, const LibraryRequest&, std::uint32_t, bool&) { return kFileIoError; }
int sup_fchld(ComponentSession&, const LibraryRequest&, std::uint32_t, bool&) { return kFileIoError; }

}  // namespace zema
