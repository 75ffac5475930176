/*
 * Turns the bytes of a PE32 file into a laid-out image in guest memory, then answers later
 * questions from a small record of it. Host bytes are checked and read into a header summary, a
 * guest region is reserved and committed, headers and sections are copied, and fixups come last
 * because they patch the copied bytes. Import binding and export lookup work from the record and
 * read their tables in guest memory, so the file bytes are not needed again. A record left zeroed
 * by a failed mapping has no sections, imports or exports to find.
 */
#include "gm_pe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "dvh_file_open.h"
#include "gm_memory.h"
#include "image_file.h"

namespace {

constexpr uint32_t kPageSize = 0x1000;
constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kRelocsStripped = 0x0001;
// 4 + 20 + 96 + 16 * 8 = 248. Once this many bytes fit in the file, each fixed-offset read in
// parse_headers, up to the last directory, stays inside it.
constexpr size_t kNtHeadersSize = 248;  // signature, file header and the full PE32 optional header

// Reads byte by byte because header fields and guest tables can lie at any alignment.
uint16_t rd16(const uint8_t *p) {
  return uint16_t(p[0] | p[1] << 8);
}
// Each byte is widened before its shift; shifting a promoted int left by 24 could run into the
// sign bit.
uint32_t rd32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int fail(char *err, size_t err_size, int code, const char *text) {
  if (err && err_size) std::snprintf(err, err_size, "%s", text);
  return code;
}

// The fields of the file's headers that the mapper needs, read once.
struct Headers {
  uint32_t nt;  // e_lfanew
  uint16_t section_count;
  uint16_t characteristics;
  uint32_t time_stamp;
  uint32_t entry_rva;
  uint32_t image_base;
  uint32_t image_size;
  uint32_t headers_size;
  uint32_t directory[16][2];
  uint32_t section_table;  // file offset of the first section header
};

// Checks go from the outside in: each one proves that the bytes read by the next are there. The
// first length test covers the 4-byte field at offset 60, which in turn locates everything else.
int parse_headers(const uint8_t *file, size_t length, Headers *h, char *err, size_t err_size) {
  if (length < 64 || file[0] != 'M' || file[1] != 'Z')
    return fail(err, err_size, GM_PE_BAD_IMAGE, "not an MZ file");
  const int32_t lfanew = int32_t(rd32(file + 60));
  // The sum is made in 64 bits so that an offset near 2 GiB cannot wrap past the length test.
  if (lfanew < 0 || uint64_t(lfanew) + kNtHeadersSize > length)
    return fail(err, err_size, GM_PE_BAD_IMAGE, "bad e_lfanew");
  const uint8_t *nt = file + lfanew;
  const uint8_t *opt = nt + 24;
  if (std::memcmp(nt, "PE\0\0", 4) != 0 || rd16(opt) != kMagicPe32 || rd16(nt + 4) != kMachineI386)
    return fail(err, err_size, GM_PE_BAD_IMAGE, "not a PE32 i386 image");
  h->nt = uint32_t(lfanew);
  h->section_count = rd16(nt + 6);
  // The record holds a fixed array of sections, and the copy loop in gm_pe_map_memory indexes it
  // without a further check.
  if (h->section_count > GM_PE_MAX_SECTIONS) return fail(err, err_size, GM_PE_BAD_IMAGE, "too many sections");
  const uint16_t optional_size = rd16(nt + 20);
  // The table starts after the optional header's declared size, not after an assumed 224 bytes.
  // With e_lfanew 0x80 and a size of 224 it starts at 128 + 24 + 224 = 376.
  h->section_table = uint32_t(lfanew) + 24 + optional_size;
  if (uint64_t(h->section_table) + 40ull * h->section_count > length)
    return fail(err, err_size, GM_PE_BAD_IMAGE, "section table past the end of the file");
  h->time_stamp = rd32(nt + 8);
  h->characteristics = rd16(nt + 22);
  h->entry_rva = rd32(opt + 16);
  h->image_base = rd32(opt + 28);
  h->image_size = rd32(opt + 56);
  h->headers_size = rd32(opt + 60);
  // Directories past NumberOfRvaAndSizes hold whatever follows; treat them as absent.
  const uint32_t directories = rd32(opt + 92);
  // A count of 2 keeps the export and import entries and zeroes the other fourteen, relocations
  // included; a count above 16 reads no more than 16.
  for (uint32_t i = 0; i < 16; ++i) {
    const bool present = i < directories;
    h->directory[i][0] = present ? rd32(opt + 96 + 8 * i) : 0;
    h->directory[i][1] = present ? rd32(opt + 100 + 8 * i) : 0;
  }
  return GM_PE_OK;
}

// Needs both a non-empty directory 5 (base relocations) and a clear "stripped" flag; without
// fixups the absolute addresses in the image hold only at its preferred base.
bool relocatable(const Headers &h) {
  return h.directory[5][1] != 0 && !(h.characteristics & kRelocsStripped);
}

// Applies the HIGHLOW fixups; every other type, padding included, is skipped. Only fixups that
// land inside the image are written: a hostile table must not patch other guest regions.
uint32_t apply_relocations(const gm_pe_image_t *image) {
  // Unsigned wrap makes this work for moves down as well: from 0x10000000 to 0x00500000 the delta
  // is 0xF0500000, and 0x10001234 plus it wraps to 0x00501234.
  const uint32_t delta = image->base - image->preferred_base;
  const uint32_t rva = image->reloc_rva, dir_size = image->reloc_size;
  if (rva == 0 || dir_size < 8 || uint64_t(rva) + dir_size > image->size) return 0;
  const uint8_t *dir = static_cast<const uint8_t *>(gm_ptr(image->base + rva, dir_size));
  if (!dir) return 0;
  uint32_t applied = 0;
  for (uint32_t pos = 0; dir_size - pos >= 8;) {
    const uint32_t page = rd32(dir + pos);
    const uint32_t block_size = rd32(dir + pos + 4);
    // A block size of 0 would keep the loop in place for ever, and one past the remainder would
    // make dir_size - pos wrap. Fixups applied before a bad block stay applied.
    if (block_size < 8 || block_size > dir_size - pos) break;
    for (uint32_t e = 0; e < (block_size - 8) / 2; ++e) {
      const uint16_t entry = rd16(dir + pos + 8 + 2 * e);
      // The top 4 bits are the type and the low 12 the offset in the page: entry 0x3234 on page
      // 0x1000 patches the four bytes at RVA 0x1234.
      if (entry >> 12 != 3) continue;
      const uint64_t target = uint64_t(page) + (entry & 0xFFF);
      if (target + 4 > image->size) continue;
      uint8_t *p = static_cast<uint8_t *>(gm_ptr(image->base + uint32_t(target), 4));
      if (!p) continue;
      const uint32_t fixed = rd32(p) + delta;
      std::memcpy(p, &fixed, 4);
      ++applied;
    }
    pos += block_size;
  }
  return applied;
}

}  // namespace

// Headers are parsed before anything is reserved, so those failures have nothing to undo; after
// the reserve, each failure path releases the region. The image pointer must not be null, as it is
// written at once.
extern "C" int gm_pe_map_memory(const void *bytes, size_t length, int mode, uint32_t base,
                                gm_pe_image_t *image, char *err, size_t err_size) {
  std::memset(image, 0, sizeof *image);
  if (!gm_ready()) return fail(err, err_size, GM_PE_NO_MEMORY, "guest memory not initialised");
  const auto *file = static_cast<const uint8_t *>(bytes);
  Headers h{};
  if (!file) return fail(err, err_size, GM_PE_BAD_IMAGE, "not an MZ file");
  if (const int code = parse_headers(file, length, &h, err, err_size); code != GM_PE_OK) return code;

  // Rounds up to whole pages: 0x12345 becomes 0x13000. A size of 0 stays 0, skips the reserve and
  // ends as GM_PE_NO_PLACE.
  const uint64_t size = (uint64_t(h.image_size) + kPageSize - 1) & ~uint64_t(kPageSize - 1);
  uint32_t start = 0;
  if (mode == GM_PE_AT_GIVEN) {
    // An image without fixups is accepted here only when the caller's base is the one it was
    // linked for.
    if (!relocatable(h) && base != h.image_base)
      return fail(err, err_size, GM_PE_NO_PLACE, "image has no relocations");
    start = size ? gm_reserve(base, uint32_t(size), "image") : 0;
  } else {
    // The reserve takes address 0 as "anywhere": an image based at 0 cannot sit at its base.
    start = size && h.image_base ? gm_reserve(h.image_base, uint32_t(size), "image") : 0;
    // The second attempt runs only after the preferred base was refused or is 0, and lets the
    // reserve choose the address.
    if (!start && size && mode == GM_PE_PREFERRED_OR_ANY && relocatable(h))
      start = gm_reserve(0, uint32_t(size), "image");
  }
  // A region granted at another start than asked (an unaligned base) is not where the image
  // would have to sit; only mode 1's first-fit may move it, and only a relocatable image.
  const uint32_t wanted = mode == GM_PE_AT_GIVEN ? base : h.image_base;
  if (start && start != wanted && !(mode == GM_PE_PREFERRED_OR_ANY && relocatable(h))) {
    gm_release(start);
    start = 0;
  }
  if (!start) return fail(err, err_size, GM_PE_NO_PLACE, "address range in use");
  if (!gm_commit(start, uint32_t(size), 2)) {
    gm_release(start);
    return fail(err, err_size, GM_PE_NO_COMMIT, "commit failed");
  }
  // Wipes the record too, because a bad section can turn up after earlier ones were already
  // recorded.
  auto give_up = [&](const char *text) {
    gm_release(start);
    std::memset(image, 0, sizeof *image);
    return fail(err, err_size, GM_PE_BAD_IMAGE, text);
  };
  // The file length bounds the source of the copy and the image size its destination, so both must
  // hold.
  if (h.headers_size > length || h.headers_size > size) return give_up("bad SizeOfHeaders");
  uint8_t *dest = static_cast<uint8_t *>(gm_ptr(start, uint32_t(size)));
  std::memcpy(dest, file, h.headers_size);

  image->base = start;
  image->size = uint32_t(size);
  for (uint32_t i = 0; i < h.section_count; ++i) {
    const uint8_t *s = file + h.section_table + 40 * i;
    const uint32_t virtual_size = rd32(s + 8), rva = rd32(s + 12), raw_size = rd32(s + 16),
                   raw_at = rd32(s + 20);
    const uint32_t mapped = virtual_size ? virtual_size : raw_size;
    // The smaller size wins: VirtualSize 0x1200 with 0x1400 raw bytes copies 0x1200, dropping the
    // file padding; VirtualSize 0x1500 copies 0x1400 and leaves the last 0x100 bytes untouched.
    const uint32_t copy = virtual_size ? (raw_size < virtual_size ? raw_size : virtual_size) : raw_size;
    if (uint64_t(rva) + mapped > size) return give_up("section outside SizeOfImage");
    // A section whose raw data runs past the end of the file gets no bytes, yet is still recorded
    // with its full mapped size.
    if (copy && uint64_t(raw_at) + copy <= length) std::memcpy(dest + rva, file + raw_at, copy);
    gm_pe_section_t &rec = image->sections[i];
    std::memcpy(rec.name, s, 8);
    rec.name[8] = 0;
    rec.address = start + rva;
    rec.mapped_size = mapped;
    rec.raw_size = raw_size;
    rec.characteristics = rd32(s + 36);
  }
  image->section_count = h.section_count;
  image->preferred_base = h.image_base;
  // Zero stays zero instead of becoming the base, so a caller can test for an image without an
  // entry point.
  image->entry = h.entry_rva ? start + h.entry_rva : 0;
  image->export_rva = h.directory[0][0], image->export_size = h.directory[0][1];
  image->import_rva = h.directory[1][0], image->import_size = h.directory[1][1];
  image->resource_rva = h.directory[2][0], image->resource_size = h.directory[2][1];
  image->reloc_rva = h.directory[5][0], image->reloc_size = h.directory[5][1];
  image->time_stamp = h.time_stamp;
  image->machine = kMachineI386;
  image->characteristics = h.characteristics;
  // Must follow the assignments above: the fixup pass takes the bases, the size and the relocation
  // directory from the record. At the preferred base the delta would be 0, so the pass is skipped
  // and the count stays 0.
  if (start != h.image_base) image->relocations_applied = apply_relocations(image);
  return GM_PE_OK;
}

// The game's executable and its DLL are some MB each; a larger file is no image of them.
constexpr off_t kImageFileMax = off_t(64) << 20;

// The size is taken first and the buffer filled to exactly that size. Use the bytes only on Ok;
// after a failed read the vector may be partly filled.
ImageFileRead read_image_file(const char *path, std::vector<uint8_t> &bytes, char *why, size_t capacity) {
  auto failed = [&](ImageFileRead result, const char *joint, const char *cause) {
    if (why && capacity > 0) std::snprintf(why, capacity, "%s%s%s", path ? path : "(no path)", joint, cause);
    return result;
  };
  char cause[160] = "";
  const int fd = path ? dvh_open_regular(path, cause, sizeof cause) : -1;
  if (fd < 0) {
    struct stat st;
    // After a failed open the path is looked at once more, only to tell a wrong kind of file
    // (BadSize) from one that is missing or denied (CannotOpen).
    if (path && ::stat(path, &st) == 0 && !S_ISREG(st.st_mode))
      return failed(ImageFileRead::BadSize, " is ", dvh_file_kind(st.st_mode));
    return failed(ImageFileRead::CannotOpen, ": ", path ? cause : "no path");
  }
  struct stat st;
  // Asks the open descriptor, not the path, so the size belongs to the file that will be read even
  // if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
    ::close(fd);
    return failed(ImageFileRead::BadSize, " is ", "empty");
  }
  // Nothing is allocated for a size past the bound the file claims (a sparse file claims any).
  if (st.st_size > kImageFileMax) {
    ::close(fd);
    return failed(ImageFileRead::BadSize, " is ", "larger than 64 MiB");
  }
  bool read = false;
  int error = 0;
  // A failed allocation is caught here so that the descriptor is still closed and the caller gets
  // ReadFailed, not an exception.
  try {
    bytes.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      // A read of 0 before the buffer is full means the file shrank; error stays 0 then, which
      // selects the "cut short" text below.
      if (n <= 0) {
        error = n < 0 ? errno : 0;
        break;
      }
      got += size_t(n);
    }
    read = got == bytes.size();
  } catch (const std::bad_alloc &) {
    error = ENOMEM;
  }
  ::close(fd);
  if (read) return ImageFileRead::Ok;
  return failed(ImageFileRead::ReadFailed, ": ",
                error ? std::strerror(error) : "it was cut short while being read");
}

extern "C" int gm_pe_map(const char *path, int mode, uint32_t base, gm_pe_image_t *image, char *err,
                         size_t err_size) {
  // Repeated here because a failed read returns before gm_pe_map_memory could clear the record.
  std::memset(image, 0, sizeof *image);
  if (!gm_ready()) return fail(err, err_size, GM_PE_NO_MEMORY, "guest memory not initialised");
  std::vector<uint8_t> bytes;
  switch (read_image_file(path, bytes)) {
    case ImageFileRead::CannotOpen:
      return fail(err, err_size, GM_PE_BAD_FILE, "cannot open file");
    case ImageFileRead::BadSize:
      return fail(err, err_size, GM_PE_BAD_FILE, "bad file size");
    case ImageFileRead::ReadFailed:
      return fail(err, err_size, GM_PE_BAD_FILE, "read failed");
    case ImageFileRead::Ok:
      break;
  }
  return gm_pe_map_memory(bytes.data(), bytes.size(), mode, base, image, err, err_size);
}

// Compares case-sensitively; when two sections share a name, the first in header order is
// returned.
extern "C" const gm_pe_section_t *gm_pe_section(const gm_pe_image_t *image, const char *name) {
  for (uint32_t i = 0; i < image->section_count && i < GM_PE_MAX_SECTIONS; ++i)
    if (std::strcmp(image->sections[i].name, name) == 0) return &image->sections[i];
  return nullptr;
}

extern "C" int gm_pe_bind(const gm_pe_image_t *image, gm_pe_resolver_t resolver, void *user,
                          uint32_t *bound) {
  if (bound) *bound = 0;
  if (image->import_rva == 0) return 0;
  uint32_t unbound = 0, done = 0;
  for (uint32_t desc = image->base + image->import_rva;; desc += 20) {
    const uint8_t *d = static_cast<const uint8_t *>(gm_ptr_checked(desc, 20, 0));
    if (!d || rd32(d + 12) == 0) break;
    const char *dll = gp_string(image->base + rd32(d + 12), 260);
    if (!dll) return -1;
    // The lookup table is preferred because it is separate from the slots being filled. Without
    // one the address table serves as both, so each entry must be read before its slot is
    // overwritten.
    const uint32_t lookup = rd32(d) ? rd32(d) : rd32(d + 16);
    const uint32_t iat = rd32(d + 16);
    for (uint32_t k = 0;; ++k) {
      const uint8_t *entry = static_cast<const uint8_t *>(gm_ptr_checked(image->base + lookup + 4 * k, 4, 0));
      uint8_t *slot = static_cast<uint8_t *>(gm_ptr_checked(image->base + iat + 4 * k, 4, 1));
      // Slots filled before this point keep their addresses, while *bound stays 0.
      if (!entry || !slot) return -1;
      const uint32_t value = rd32(entry);
      if (value == 0) break;
      // Stays 0 when the import's name cannot be read: the resolver is then not called, 0 is
      // stored and the import counts as unbound.
      uint32_t address = 0;
      // The top bit marks an import by ordinal: 0x80000011 asks for ordinal 17. Otherwise the
      // value is the RVA of a 2-byte hint followed by the name, hence the + 2 below.
      if (value & 0x80000000u) {
        address = resolver(dll, nullptr, value & 0xFFFF, user);
      } else if (const char *name = gp_string(image->base + value + 2, 512)) {
        address = resolver(dll, name, 0, user);
      }
      std::memcpy(slot, &address, 4);
      address ? ++done : ++unbound;
    }
  }
  if (bound) *bound = done;
  return int(unbound);
}

extern "C" uint32_t gm_pe_export(const gm_pe_image_t *image, const char *name, uint32_t ordinal) {
  if (image->export_rva == 0 || image->export_rva >= image->size) return 0;
  // The tables must lie inside the export directory, itself cut at the image's end: the header's
  // counts alone could make one lookup walk billions of entries.
  const uint64_t dir_lo = image->export_rva;
  const uint64_t dir_hi = std::min<uint64_t>(dir_lo + image->export_size, image->size);
  // Takes 64-bit values so that a large table offset or count cannot wrap back into the directory.
  auto inside = [&](uint64_t rva, uint64_t bytes) { return rva >= dir_lo && rva + bytes <= dir_hi; };
  if (!inside(image->export_rva, 40)) return 0;
  const uint8_t *dir = static_cast<const uint8_t *>(gm_ptr_checked(image->base + image->export_rva, 40, 0));
  if (!dir) return 0;
  const uint32_t first = rd32(dir + 16), functions = rd32(dir + 20), names = rd32(dir + 24);
  const uint32_t function_table = rd32(dir + 28), name_table = rd32(dir + 32), ordinal_table = rd32(dir + 36);
  // This start value is never below the function count, so a name that is not found fails the
  // range test after the loop.
  uint32_t index = 0xFFFFFFFFu;
  if (name) {
    if (!inside(name_table, 4ull * names) || !inside(ordinal_table, 2ull * names)) return 0;
    for (uint32_t i = 0; i < names; ++i) {
      const uint8_t *np =
          static_cast<const uint8_t *>(gm_ptr_checked(image->base + name_table + 4 * i, 4, 0));
      const uint8_t *op =
          static_cast<const uint8_t *>(gm_ptr_checked(image->base + ordinal_table + 2 * i, 2, 0));
      const char *text = np ? gp_string(image->base + rd32(np), 512) : nullptr;
      // The search is linear and does not rely on sorted names; an entry that cannot be read is
      // skipped, not treated as the end.
      if (!text || !op || std::strcmp(text, name) != 0) continue;
      // The ordinal table already holds an index into the function table, so the ordinal base is
      // not subtracted here.
      index = rd16(op);
      break;
    }
    if (index >= functions) return 0;
  } else {
    ordinal &= 0xFFFF;
    // Ordinals count from the directory's base: with base 1, ordinal 5 is index 4. The first test
    // keeps the subtraction from wrapping.
    if (ordinal < first || ordinal - first >= functions) return 0;
    index = ordinal - first;
  }
  if (!inside(function_table + 4ull * index, 4)) return 0;
  const uint8_t *fp =
      static_cast<const uint8_t *>(gm_ptr_checked(image->base + function_table + 4 * index, 4, 0));
  if (!fp) return 0;
  const uint32_t rva = rd32(fp);
  // An RVA that points back into the export directory leads to a forwarding string, not to code,
  // so it must not be returned as an address.
  const bool forwarder = rva >= image->export_rva && rva < uint64_t(image->export_rva) + image->export_size;
  return rva && !forwarder && rva < image->size ? image->base + rva : 0;
}
