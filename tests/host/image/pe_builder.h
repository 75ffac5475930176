// Builds small PE32 images in memory for the mapper's tests: sections, imports, exports and
// relocations laid out by hand, with every header field reachable so a test can damage it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace pe_test {

struct Section {
  std::string name;
  uint32_t rva = 0;
  uint32_t virtual_size = 0;
  // Kept apart from virtual_size so that the file can hold more or fewer bytes than the section
  // covers in memory.
  std::vector<uint8_t> raw;
  // When it is set, build() writes the value into the header but does not store the raw bytes, so
  // the header can point anywhere, even past the end of the file.
  uint32_t raw_pointer = 0;  // 0: placed by the builder
  uint32_t characteristics = 0xC0000040;
};

// One import: by name, or by ordinal when name is empty.
struct Import {
  std::string name;
  uint32_t ordinal = 0;
};

struct Export {
  std::string name;        // empty: exported by ordinal only
  // Ignored when forward_to is set.
  uint32_t rva = 0;        // the function's address
  std::string forward_to;  // "DLL.Name": a forwarder
};

// Fill the public fields and add sections in any mix, then call build(), which reads them without
// changing them. One builder can therefore be altered and built again.
class PeBuilder {
 public:
  uint32_t image_base = 0x400000;
  uint32_t entry_rva = 0x1000;
  uint32_t image_size = 0;  // 0: computed
  uint32_t headers_size = 0x400;
  uint16_t machine = 0x014C;
  uint16_t magic = 0x10B;
  uint16_t characteristics = 0x0102;
  // build() lays the headers out at this offset, so it must be a usable one; a bad e_lfanew has to
  // be patched into the finished bytes.
  int32_t lfanew = 0x80;
  uint32_t time_stamp = 0x12345678;
  std::vector<Section> sections;
  // Pairs of rva and size by PE directory index: 0 for exports, 1 for imports, 5 for relocations.
  uint32_t directory[16][2] = {};

  // The raw data starts as size zero bytes. The reference is good until the next section is added.
  Section &add_section(const std::string &name, uint32_t rva, uint32_t size) {
    sections.push_back({name, rva, size, std::vector<uint8_t>(size, 0)});
    return sections.back();
  }

  // Grows the buffer when needed and fills any gap with zeros. The value goes in with the host's
  // byte order, which is the one PE uses on a little-endian host.
  static void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    std::memcpy(&b[at], &v, 4);
  }
  static void put16(std::vector<uint8_t> &b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    std::memcpy(&b[at], &v, 2);
  }
  static void put_text(std::vector<uint8_t> &b, size_t at, const std::string &s) {
    if (b.size() < at + s.size() + 1) b.resize(at + s.size() + 1);
    std::memcpy(&b[at], s.c_str(), s.size() + 1);
  }

  // Lays an import directory into its own section at rva; returns the IAT slot rva of each
  // import, DLL by DLL, in order.
  std::vector<uint32_t> add_imports(uint32_t rva,
                                    const std::vector<std::pair<std::string, std::vector<Import>>> &dlls) {
    Section &s = add_section(".idata", rva, 0x1000);
    std::vector<uint8_t> &b = s.raw;
    uint32_t at = uint32_t(20 * (dlls.size() + 1));  // descriptors and the terminator
    std::vector<uint32_t> slots;
    for (size_t d = 0; d < dlls.size(); ++d) {
      const auto &list = dlls[d].second;
      // Each DLL gets two tables of the same length with a zero entry at the end. With two DLLs
      // the descriptors take 60 bytes; if the first DLL has one import, its lookup table is at 60,
      // its address table at 68 and its name at 76. The closing zeros need no write, as the buffer
      // starts out zeroed.
      const uint32_t ilt = at, iat = at + uint32_t(4 * (list.size() + 1));
      at = iat + uint32_t(4 * (list.size() + 1));
      const uint32_t name_at = at;
      put_text(b, name_at, dlls[d].first);
      at += uint32_t(dlls[d].first.size() + 1 + 1) & ~1u;
      for (size_t i = 0; i < list.size(); ++i) {
        uint32_t entry;
        // Bit 31 marks an import by ordinal, so ordinal 0x2A becomes 0x8000002A.
        if (list[i].name.empty()) {
          entry = 0x80000000u | list[i].ordinal;
        } else {
          // The rva of a two-byte hint, followed by the name and padding to an even offset: Sleep
          // takes 2 + 5 + 1 = 8 bytes.
          entry = rva + at;
          put16(b, at, 0);
          put_text(b, at + 2, list[i].name);
          at += uint32_t(2 + list[i].name.size() + 1 + 1) & ~1u;
        }
        // Both tables start out the same. Binding overwrites the address table, and the lookup
        // table keeps the names.
        put32(b, ilt + 4 * i, entry);
        put32(b, iat + 4 * i, entry);
        slots.push_back(rva + iat + uint32_t(4 * i));
      }
      put32(b, 20 * d + 0, rva + ilt);
      put32(b, 20 * d + 12, rva + name_at);
      put32(b, 20 * d + 16, rva + iat);
    }
    if (b.size() < at) b.resize(at);
    // Long names can push the data past 0x1000 bytes, and the section then grows with it; a
    // section placed after this one must leave room.
    s.virtual_size = std::max<uint32_t>(uint32_t(b.size()), 0x1000);
    directory[1][0] = rva;
    directory[1][1] = uint32_t(20 * (dlls.size() + 1));
    return slots;
  }

  // Lays out the 40-byte directory, the function table, the name table, the ordinal table and then
  // the texts. Four exports, three of them named, put these at 40, 56, 68 and 74. Names are
  // written in the order given and not sorted, so list them in ascending order, as PE expects.
  void add_exports(uint32_t rva, const std::string &dll, uint32_t ordinal_base,
                   const std::vector<Export> &list) {
    Section &s = add_section(".edata", rva, 0x1000);
    std::vector<uint8_t> &b = s.raw;
    const uint32_t n = uint32_t(list.size());
    uint32_t named = 0;
    for (const Export &e : list) named += !e.name.empty();
    const uint32_t functions = 40, names = functions + 4 * n, ordinals = names + 4 * named;
    uint32_t text = ordinals + 2 * named;
    put_text(b, text, dll);
    put32(b, 12, rva + text);
    text += uint32_t(dll.size() + 1);
    put32(b, 16, ordinal_base);
    put32(b, 20, n);
    put32(b, 24, named);
    put32(b, 28, rva + functions);
    put32(b, 32, rva + names);
    put32(b, 36, rva + ordinals);
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
      if (!list[i].forward_to.empty()) {
        put_text(b, text, list[i].forward_to);
        // A forwarder's entry points at its text inside the export directory, which is how PE
        // tells it from a function.
        put32(b, functions + 4 * i, rva + text);
        text += uint32_t(list[i].forward_to.size() + 1);
      } else {
        put32(b, functions + 4 * i, list[i].rva);
      }
      if (list[i].name.empty()) continue;
      put_text(b, text, list[i].name);
      put32(b, names + 4 * k, rva + text);
      // Holds the index into the function table, without the ordinal base. Exports without a name
      // take up an index but no name entry, so k can fall behind i.
      put16(b, ordinals + 2 * k, uint16_t(i));
      text += uint32_t(list[i].name.size() + 1);
      ++k;
    }
    directory[0][0] = rva;
    // Reaches to the end of the texts, so that forwarder entries fall inside the directory.
    directory[0][1] = text;
  }

  // HIGHLOW fixups at the given rvas, one block per 4 KiB page, plus a padding entry.
  void add_relocations(uint32_t rva, const std::vector<uint32_t> &targets) {
    Section &s = add_section(".reloc", rva, 0x1000);
    std::vector<uint8_t> &b = s.raw;
    // Drops the zeros that add_section put in, so that the buffer's size is the length of the
    // table written so far.
    b.clear();
    size_t i = 0;
    while (i < targets.size()) {
      const uint32_t page = targets[i] & ~0xFFFu;
      const size_t start = b.size();
      put32(b, start, page);
      size_t at = start + 8;
      for (; i < targets.size() && (targets[i] & ~0xFFFu) == page; ++i, at += 2)
        put16(b, at, uint16_t(0x3000 | (targets[i] & 0xFFF)));
      put16(b, at, 0);  // ABSOLUTE padding
      at += 2;
      // Known only once the entries are in. Targets 0x1000 and 0x1ffc give entries 0x3000, 0x3FFC
      // and the padding 0, so the size is 8 + 6 = 14.
      put32(b, start + 4, uint32_t(at - start));
    }
    directory[5][0] = rva;
    directory[5][1] = uint32_t(b.size());
    // Clears the flag that says relocations were stripped. A test that wants both must set it
    // after this call.
    characteristics &= ~1u;
  }

  std::vector<uint8_t> build() const {
    std::vector<uint8_t> f(headers_size, 0);
    f[0] = 'M', f[1] = 'Z';
    put32(f, 60, uint32_t(lfanew));
    const size_t nt = size_t(lfanew);
    // A long section table makes the file grow but leaves the SizeOfHeaders field alone: 17
    // sections need 0x80 + 248 + 680 = 1056 bytes, more than the default 1024.
    if (f.size() < nt + 248 + 40 * sections.size()) f.resize(nt + 248 + 40 * sections.size());
    std::memcpy(&f[nt], "PE\0\0", 4);
    put16(f, nt + 4, machine);
    put16(f, nt + 6, uint16_t(sections.size()));
    put32(f, nt + 8, time_stamp);
    put16(f, nt + 20, 224);
    put16(f, nt + 22, characteristics);
    const size_t opt = nt + 24;
    put16(f, opt, magic);
    put32(f, opt + 16, entry_rva);
    put32(f, opt + 28, image_base);
    put32(f, opt + 32, 0x1000);
    put32(f, opt + 36, 0x200);
    uint32_t size = image_size;
    if (!size) {
      size = 0x1000;
      // Rounds the furthest section end up to a page, so a section at 0x4000 of 0x100 bytes gives
      // 0x5000. Only the virtual size counts, so a section that states 0 adds nothing beyond its
      // own start.
      for (const Section &s : sections) size = std::max(size, (s.rva + s.virtual_size + 0xFFF) & ~0xFFFu);
    }
    put32(f, opt + 56, size);
    put32(f, opt + 60, headers_size);
    put32(f, opt + 92, 16);
    for (int i = 0; i < 16; ++i) {
      put32(f, opt + 96 + 8 * i, directory[i][0]);
      put32(f, opt + 100 + 8 * i, directory[i][1]);
    }
    size_t raw_at = std::max<size_t>(f.size(), headers_size);
    raw_at = (raw_at + 0x1FF) & ~size_t(0x1FF);
    for (size_t i = 0; i < sections.size(); ++i) {
      const Section &s = sections[i];
      const size_t h = opt + 224 + 40 * i;
      std::memset(&f[h], 0, 8);
      // The field is 8 bytes: a longer name is cut, and one of exactly 8 has no terminator.
      std::memcpy(&f[h], s.name.data(), std::min<size_t>(8, s.name.size()));
      put32(f, h + 8, s.virtual_size);
      put32(f, h + 12, s.rva);
      put32(f, h + 16, uint32_t(s.raw.size()));
      const size_t at = s.raw_pointer ? s.raw_pointer : raw_at;
      put32(f, h + 20, uint32_t(at));
      put32(f, h + 36, s.characteristics);
      if (!s.raw_pointer) {
        if (f.size() < at + s.raw.size()) f.resize(at + s.raw.size());
        std::memcpy(&f[at], s.raw.data(), s.raw.size());
        // The next section's data starts at a multiple of 0x200, the file alignment written above.
        raw_at = (at + s.raw.size() + 0x1FF) & ~size_t(0x1FF);
      }
    }
    return f;
  }
};

}  // namespace pe_test
