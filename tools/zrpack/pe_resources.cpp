/*
 * Reads a PE program's resource section into a flat list of resources, and rebuilds the program
 * around a new resource section. ReadHeaders and ReadLayout check the headers and the accepted
 * section layout, recording offsets in a Layout. DirectoryReader walks the three-level directory
 * over a copy of the section bytes. SectionWriter regroups the list into sorted type, name and
 * language tables, fixes every offset in its constructor and fills the bytes in Write.
 * WriteResources splices the new section over the old one, moves any following relocation section
 * behind it, and patches the header fields that depend on the new sizes.
 */
#include "pe_resources.h"

#include <algorithm>
#include <set>

#include "failure.h"
#include "program_bytes.h"
#include "rtl/byte_order.h"

namespace zrpack::pe {

namespace {

constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t kMagic32 = 0x10B;
constexpr uint16_t kMagic64 = 0x20B;
constexpr uint64_t kSectionHeaderSize = 40;
// Indices into the data directory array, whose entries are an address word followed by a size
// word.
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kSecurityDirectory = 4;
constexpr uint32_t kRelocationDirectory = 5;
// Optional-header fields at the same place in both forms.
constexpr uint64_t kSizeOfInitializedData = 8;
constexpr uint64_t kSectionAlignment = 32;
constexpr uint64_t kFileAlignment = 36;
constexpr uint64_t kSizeOfImage = 56;
constexpr uint64_t kCheckSum = 64;

// Resource directory records.
constexpr uint32_t kTableSize = 16;
// Each directory entry is two 32-bit words, the id and then the target; the 16-byte table header
// before the entries keeps its named and numbered entry counts at bytes 12 and 14.
constexpr uint32_t kTableEntrySize = 8;
constexpr uint32_t kDataEntrySize = 16;
// Both flags are the top bit, one of the target word and one of the id word; the low 31 bits are
// an offset from the start of the resource section.
constexpr uint32_t kSubdirectoryFlag = 0x80000000u;
constexpr uint32_t kNameFlag = 0x80000000u;
constexpr uint32_t kDataAlignment = 8;

// Rounds up to a multiple of alignment, which must be nonzero; for example AlignUp(1001, 512) is
// 1024.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }
// Zero is rejected here, so alignments taken from the headers never reach AlignUp as zero.
bool IsPowerOfTwo(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

struct Section {
    uint64_t header;  // file offset of its section header
    uint32_t virtualSize, virtualAddress, rawSize, rawStart;
    // A section with no virtual size is measured by its raw size instead.
    uint32_t Extent() const { return virtualSize != 0 ? virtualSize : rawSize; }
    // Subtracting before comparing keeps virtualAddress plus the extent from overflowing 32 bits.
    bool HoldsAddress(uint32_t rva) const { return rva >= virtualAddress && rva - virtualAddress < Extent(); }
};

// Where the fields this writer reads and changes lie, checked against the bytes.
struct Layout {
    uint64_t optional = 0;     // file offset of the optional header
    uint64_t directories = 0;  // file offset of the data directories
    uint32_t directoryCount = 0;
    uint32_t fileAlignment = 0, sectionAlignment = 0;
    std::vector<Section> sections;
    size_t resources = 0;           // index of the resource section
    bool relocationsFollow = false;  // the last section holds the base relocations

    // Field 0 is a directory's address and field 4 its size.
    uint64_t DirectoryField(uint32_t index, uint32_t field) const { return directories + index * 8u + field; }
};

// Entries past directoryCount read as 0, the same as an absent directory.
uint32_t DirectoryAddress(const ProgramBytes& p, const Layout& l, uint32_t index) {
    return index < l.directoryCount ? p.Field32(l.DirectoryField(index, 0), "its data directories are cut short") : 0;
}
uint32_t DirectorySize(const ProgramBytes& p, const Layout& l, uint32_t index) {
    return index < l.directoryCount ? p.Field32(l.DirectoryField(index, 4), "its data directories are cut short") : 0;
}

// Validates the MZ stub, the PE signature, the optional header and the section table, and records
// their offsets; each field is read through ProgramBytes, which raises when a read would pass the
// end.
Layout ReadHeaders(const ProgramBytes& p) {
    if (!p.Starts("MZ", 2)) throw MalformedProgram("not a PE program");
    uint64_t pe = p.Field(0x3C, 4, "its MZ header is cut short");
    if (p.Field(pe, 4, "its PE header lies past its end") != kPeSignature) throw MalformedProgram("no PE header");
    Layout l;
    uint64_t sectionCount = p.Field(pe + 6, 2, "its PE header is cut short");
    uint64_t optionalSize = p.Field(pe + 20, 2, "its PE header is cut short");
    l.optional = pe + 24;
    p.Require(l.optional, optionalSize, "its optional header is cut short");
    uint64_t magic = p.Field(l.optional, 2, "its optional header is cut short");
    if (magic != kMagic32 && magic != kMagic64) throw MalformedProgram("an optional header of unknown form");
    // The count field sits at 92 in the 32-bit form and at 108 in the 64-bit one; the directories
    // follow it directly.
    uint64_t countField = l.optional + (magic == kMagic64 ? 108 : 92);
    if (countField + 4 > l.optional + optionalSize) throw MalformedProgram("its optional header is cut short");
    l.directoryCount = p.Field32(countField, "its optional header is cut short");
    l.directories = countField + 4;
    // Dividing the room by 8, rather than multiplying the count, keeps a huge count from
    // overflowing.
    if (l.directoryCount > (l.optional + optionalSize - l.directories) / 8)
        throw MalformedProgram("its data directories do not fit its optional header");
    l.sectionAlignment = p.Field32(l.optional + kSectionAlignment, "its optional header is cut short");
    l.fileAlignment = p.Field32(l.optional + kFileAlignment, "its optional header is cut short");
    // fileAlignment may not exceed sectionAlignment, and both being nonzero keeps the later
    // AlignUp calls and the division in ResourceSectionCapacity defined.
    if (!IsPowerOfTwo(l.fileAlignment) || !IsPowerOfTwo(l.sectionAlignment) || l.fileAlignment > l.sectionAlignment)
        throw MalformedProgram("its alignments are not powers of two");

    // The section table starts where the optional header ends, at the size the file header states.
    uint64_t table = l.optional + optionalSize;
    p.Require(table, sectionCount * kSectionHeaderSize, "its section table lies past its end");
    for (uint64_t i = 0; i < sectionCount; ++i) {
        uint64_t h = table + i * kSectionHeaderSize;
        const char* cut = "its section table lies past its end";
        // Header fields: virtual size at 8, virtual address at 12, raw size at 16 and raw file
        // offset at 20.
        Section s{h, p.Field32(h + 8, cut), p.Field32(h + 12, cut), p.Field32(h + 16, cut), p.Field32(h + 20, cut)};
        // A section without raw data may name any raw start; it is not checked.
        if (s.rawSize > 0) p.Require(s.rawStart, s.rawSize, "a section's contents lie past its end");
        l.sections.push_back(s);
    }
    return l;
}

// The layout the writer handles: resources at the start of a section that is
// last, or followed only by the base relocations, and nothing after that.
Layout ReadLayout(const ProgramBytes& p) {
    Layout l = ReadHeaders(p);
    // A signed program is refused, because its certificate would no longer match the rewritten
    // bytes.
    if (DirectorySize(p, l, kSecurityDirectory) != 0)
        throw MalformedProgram("it is signed (sign the Setup after zrpack setup, not the launcher)");
    // The resource section must begin exactly at the resource directory's address; a zero address
    // matches no section.
    uint32_t rva = DirectoryAddress(p, l, kResourceDirectory);
    auto found = std::find_if(l.sections.begin(), l.sections.end(),
                              [&](const Section& s) { return rva != 0 && s.virtualAddress == rva; });
    if (found == l.sections.end()) throw MalformedProgram("it has no resource section");
    l.resources = static_cast<size_t>(found - l.sections.begin());
    if (found->rawSize == 0 || found->rawStart == 0) throw MalformedProgram("its resource section is empty");
    // Exactly one section may follow the resources, and only when it holds the relocation
    // directory and no other directory.
    if (l.resources + 2 == l.sections.size()) {
        const Section& last = l.sections.back();
        if (!last.HoldsAddress(DirectoryAddress(p, l, kRelocationDirectory)))
            throw MalformedProgram("its resource section is followed by a section other than the relocations");
        for (uint32_t i = 0; i < l.directoryCount; ++i)
            if (i != kRelocationDirectory && i != kSecurityDirectory && last.HoldsAddress(DirectoryAddress(p, l, i)))
                throw MalformedProgram("its relocation section holds more than the relocations");
        // The relocation section must come after the resources both in memory and in the file,
        // because it is moved behind the new ones.
        if (last.virtualAddress < found->virtualAddress || last.rawStart < found->rawStart)
            throw MalformedProgram("its last sections are out of order");
        l.relocationsFollow = true;
    } else if (l.resources + 1 != l.sections.size()) {
        throw MalformedProgram("its resource section is not last");
    }
    // Everything else lies before the resources, in the file and in memory,
    // so that they can grow; and nothing else points into them. (The
    // security entry holds a file offset, not an address.)
    const Section& rsrc = l.sections[l.resources];
    // The section headers must end before the resource data, because the bytes before rawStart are
    // copied unchanged while the data after is replaced.
    if (l.sections.front().header + l.sections.size() * kSectionHeaderSize > rsrc.rawStart)
        throw MalformedProgram("its resource section overlaps its headers");
    for (size_t i = 0; i < l.resources; ++i) {
        const Section& s = l.sections[i];
        // Every earlier section must end, in the file and in memory, at or before the resources
        // begin, so the new section can grow without overlapping them.
        if ((s.rawSize > 0 && uint64_t{s.rawStart} + s.rawSize > rsrc.rawStart) ||
            uint64_t{s.virtualAddress} + s.Extent() > rsrc.virtualAddress)
            throw MalformedProgram("a section lies after its resource section");
    }
    // Any other directory inside the resource section would point into bytes that are about to be
    // replaced.
    for (uint32_t i = 0; i < l.directoryCount; ++i)
        if (i != kResourceDirectory && i != kSecurityDirectory && rsrc.HoldsAddress(DirectoryAddress(p, l, i)))
            throw MalformedProgram("its resource section holds more than the resources");
    const Section& last = l.sections.back();
    // The last section must end exactly at the end of the file, so cutting the file at the
    // resources loses nothing unaccounted for.
    if (uint64_t{last.rawStart} + last.rawSize != p.Size())
        throw MalformedProgram("bytes follow its last section");
    return l;
}

// Reads the three levels of a resource directory (type, name, language).
class DirectoryReader {
public:
    // bytes_ and section_ refer to the same vector, which must outlive the reader; bytes_
    // bounds-checks offsets relative to the section start.
    DirectoryReader(const std::vector<uint8_t>& section, uint32_t sectionAddress)
        : bytes_(section), section_(section), address_(sectionAddress) {}

    // Meant to be called once: visited_, dataBytes_ and resources_ keep their contents between
    // calls.
    std::vector<Resource> Read() {
        ReadTable(0, 0, {});
        return resources_;
    }

private:
    // path carries the keys chosen at higher levels and is passed by value, so each entry
    // overwrites only its own level's key.
    void ReadTable(uint32_t offset, int level, Resource path) {
        // A table offset seen before means a cycle or a shared subtree, and either ends the read.
        if (!visited_.insert(offset).second) throw MalformedProgram("its resource directory loops");
        const char* cut = "its resource directory is cut short";
        // The entry count is the named count plus the numbered count; their order within the table
        // is not checked.
        uint64_t count = bytes_.Field(offset + 12, 2, cut) + bytes_.Field(offset + 14, 2, cut);
        bytes_.Require(offset + kTableSize, count * kTableEntrySize, cut);
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t entry = offset + kTableSize + i * kTableEntrySize;
            uint32_t id = bytes_.Field32(entry, cut), target = bytes_.Field32(entry + 4, cut);
            ResourceKey key = Key(id);
            if (level == 0) path.type = key;
            if (level == 1) path.name = key;
            if (level == 2) {
                if (key.IsName()) throw MalformedProgram("a resource language is a name");
                path.language = key.number;
            }
            bool subdirectory = (target & kSubdirectoryFlag) != 0;
            // Levels 0 and 1 must point to subtables and level 2 only to data entries, so each
            // resource gets a type, a name and a language.
            if (subdirectory != (level < 2)) throw MalformedProgram("its resource directory is not three levels deep");
            if (subdirectory)
                ReadTable(target & ~kSubdirectoryFlag, level + 1, path);
            else
                ReadData(target, path);
        }
    }

    ResourceKey Key(uint32_t id) const {
        ResourceKey key;
        if (!(id & kNameFlag)) {
            // Numeric ids are 16-bit; any high bit other than the name flag is rejected.
            if (id > 0xFFFF) throw MalformedProgram("a resource number is out of range");
            key.number = static_cast<uint16_t>(id);
            return key;
        }
        uint32_t at = id & ~kNameFlag;
        // A name is a 16-bit length in code units followed by that many UTF-16 units, with no
        // terminator; for example a length of 3 and then three units take 8 bytes.
        uint64_t length = bytes_.Field(at, 2, "a resource name lies past its section");
        if (length == 0) throw MalformedProgram("a resource name is empty");
        for (uint64_t i = 0; i < length; ++i)
            key.name.push_back(static_cast<char16_t>(bytes_.Field(at + 2 + 2 * i, 2, "a resource name is cut short")));
        return key;
    }

    void ReadData(uint32_t offset, Resource resource) {
        // A data entry reached a second time would duplicate a resource.
        if (!visited_.insert(offset).second) throw MalformedProgram("two resources share one data entry");
        const char* cut = "a resource data entry is cut short";
        // The data entry holds an image-relative address, not a section offset, so address_ is
        // subtracted before use.
        uint32_t rva = bytes_.Field32(offset, cut), size = bytes_.Field32(offset + 4, cut);
        resource.codePage = bytes_.Field32(offset + 8, cut);
        // Data shared between resources could make far more than the section.
        dataBytes_ += size;
        // The running total of all data sizes may not exceed the section's size.
        if (dataBytes_ > section_.size()) throw MalformedProgram("its resources' data overlap");
        if (rva < address_) throw MalformedProgram("a resource's data lies outside its section");
        bytes_.Require(rva - address_, size, "a resource's data lies outside its section");
        auto start = section_.begin() + static_cast<std::ptrdiff_t>(rva - address_);
        resource.data.assign(start, start + size);
        resources_.push_back(std::move(resource));
    }

    ProgramBytes bytes_;
    const std::vector<uint8_t>& section_;
    uint32_t address_;
    std::set<uint32_t> visited_;
    uint64_t dataBytes_ = 0;
    std::vector<Resource> resources_;
};

// Directory order: names first, in code-unit order, then numbers ascending.
bool KeyBefore(const ResourceKey& a, const ResourceKey& b) {
    // A name sorts before any number.
    if (a.IsName() != b.IsName()) return a.IsName();
    return a.IsName() ? a.name < b.name : a.number < b.number;
}

// One level of the tree being written: a key and the resources beneath it
// (indices into the resource list).
struct Branch {
    ResourceKey key;
    std::vector<size_t> members;
};

// Groups members by their key at level, keeping first-seen order within each group, then sorts the
// groups with KeyBefore; finding a group is a linear search over the groups so far.
std::vector<Branch> Branches(const std::vector<Resource>& resources, const std::vector<size_t>& members, int level) {
    auto keyOf = [&](size_t i) {
        const Resource& r = resources[i];
        if (level == 0) return r.type;
        if (level == 1) return r.name;
        // Languages become number-only keys, so they group and sort as numbers.
        return ResourceKey{r.language, {}};
    };
    std::vector<Branch> branches;
    for (size_t i : members) {
        ResourceKey key = keyOf(i);
        auto at = std::find_if(branches.begin(), branches.end(), [&](const Branch& b) { return b.key == key; });
        if (at == branches.end()) at = branches.insert(branches.end(), Branch{key, {}});
        at->members.push_back(i);
    }
    std::sort(branches.begin(), branches.end(), [](const Branch& a, const Branch& b) { return KeyBefore(a.key, b.key); });
    return branches;
}

// The resource section's bytes, laid out as: the directory tables (all of a
// level before the next), the data entries, the names, then the data.
class SectionWriter {
public:
    // Fixes the whole layout before any bytes exist: tables level by level, then the data entries,
    // the names and the data offsets, so Size() is known before Write runs.
    explicit SectionWriter(const std::vector<Resource>& resources) : resources_(resources) {
        std::vector<size_t> all(resources.size());
        for (size_t i = 0; i < all.size(); ++i) all[i] = i;
        // Tables in breadth-first order, each with its entries' branches.
        levels_.push_back({Branches(resources, all, 0)});
        // Each branch of one level becomes a table at the next, in order of the tables and their
        // sorted entries; Write depends on this order when it hands out the child tables' offsets.
        for (int level = 1; level < 3; ++level) {
            std::vector<std::vector<Branch>> next;
            for (const auto& table : levels_.back())
                for (const Branch& b : table) next.push_back(Branches(resources, b.members, level));
            levels_.push_back(std::move(next));
        }
        for (const auto& level : levels_) {
            // Each table stores its named and numbered counts in 16 bits.
            for (const auto& table : level)
                if (table.size() > 0xFFFF) throw Failure("too many resources");
            tablesEnd_ += TablesSize(level);
        }
        // A level-2 branch groups resources with equal type, name and language, so more than one
        // member is a clash.
        for (const auto& table : levels_[2])
            for (const Branch& b : table)
                if (b.members.size() != 1) throw Failure("two resources share type, name and language");
        // Names follow one 16-byte data entry per resource; each name takes 2 bytes of length plus
        // 2 per code unit, and it is counted once for every table entry that uses it.
        uint64_t offset = tablesEnd_ + kDataEntrySize * resources.size();
        for (const auto& level : levels_)
            for (const auto& table : level)
                for (const Branch& b : table)
                    if (b.key.IsName()) offset += 2 + 2 * b.key.name.size();
        for (const Resource& r : resources) {
            // For example, names ending at 0x1A5 put the first data at 0x1A8, and a 5-byte piece
            // there puts the next at 0x1B0.
            offset = AlignUp(offset, kDataAlignment);
            dataOffsets_.push_back(offset);
            offset += r.data.size();
        }
        size_ = offset;
    }

    uint64_t Size() const { return size_; }

    std::vector<uint8_t> Write(uint32_t sectionAddress) const {
        // Every data address is sectionAddress plus an offset below size_, so this keeps all of
        // them within 32 bits.
        if (size_ > 0xFFFFFFFFu - sectionAddress) throw Failure("the resources are too large");
        std::vector<uint8_t> out(static_cast<size_t>(size_), 0);
        // table is the table being written, childTable the next free table at the following level,
        // and dataEntry and name the next free data entry and name.
        uint64_t table = 0, childTable = 0, dataEntry = tablesEnd_;
        uint64_t name = tablesEnd_ + kDataEntrySize * resources_.size();
        for (size_t level = 0; level < levels_.size(); ++level) {
            // The first table of the next level follows the last of this one.
            childTable = table + TablesSize(levels_[level]);
            size_t child = 0;  // the next level's tables are in the order of this level's entries
            for (const auto& branches : levels_[level]) {
                auto named = std::count_if(branches.begin(), branches.end(), [](const Branch& b) { return b.key.IsName(); });
                // The named and numbered counts fit 16 bits, as the constructor checked.
                rtl::StoreLE16(&out[table + 12], static_cast<uint16_t>(named));
                rtl::StoreLE16(&out[table + 14], static_cast<uint16_t>(branches.size() - static_cast<size_t>(named)));
                uint64_t entry = table + kTableSize;
                for (size_t i = 0; i < branches.size(); ++i, entry += kTableEntrySize) {
                    const Branch& b = branches[i];
                    uint32_t id = b.key.number;
                    if (b.key.IsName()) {
                        // A named entry points at its name with the top bit set; the name is
                        // written when first reached, so one used in several tables is written
                        // once for each.
                        id = kNameFlag | static_cast<uint32_t>(name);
                        name = WriteName(out, name, b.key.name);
                    }
                    rtl::StoreLE32(&out[entry], id);
                    if (level + 1 < levels_.size()) {
                        rtl::StoreLE32(&out[entry + 4], kSubdirectoryFlag | static_cast<uint32_t>(childTable));
                        // The child's offset is handed out in the same order the constructor built
                        // the next level's tables.
                        childTable += kTableSize + kTableEntrySize * levels_[level + 1][child++].size();
                    } else {
                        rtl::StoreLE32(&out[entry + 4], static_cast<uint32_t>(dataEntry));
                        // Each level-2 branch holds exactly one resource, as the constructor
                        // checked.
                        WriteData(out, dataEntry, b.members.front(), sectionAddress);
                        dataEntry += kDataEntrySize;
                    }
                }
                // The next table of this level starts where this one's entries end.
                table = entry;
            }
        }
        return out;
    }

private:
    static uint64_t TablesSize(const std::vector<std::vector<Branch>>& tables) {
        uint64_t size = 0;
        for (const auto& table : tables) size += kTableSize + kTableEntrySize * table.size();
        return size;
    }
    static uint64_t WriteName(std::vector<uint8_t>& out, uint64_t at, const std::u16string& name) {
        rtl::StoreLE16(&out[at], static_cast<uint16_t>(name.size()));
        // The pre-increment steps past the length field before each unit; the returned offset is
        // the byte after the last unit.
        for (char16_t c : name) rtl::StoreLE16(&out[at += 2], static_cast<uint16_t>(c));
        return at + 2;
    }
    void WriteData(std::vector<uint8_t>& out, uint64_t entry, size_t index, uint32_t sectionAddress) const {
        const Resource& r = resources_[index];
        uint64_t at = dataOffsets_[index];
        // The data entry stores an image-relative address, the section address plus the data's
        // offset.
        rtl::StoreLE32(&out[entry], sectionAddress + static_cast<uint32_t>(at));
        rtl::StoreLE32(&out[entry + 4], static_cast<uint32_t>(r.data.size()));
        rtl::StoreLE32(&out[entry + 8], r.codePage);
        std::copy(r.data.begin(), r.data.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    }

    // Refers to the caller's list, which must outlive the writer.
    const std::vector<Resource>& resources_;
    std::vector<std::vector<std::vector<Branch>>> levels_;  // level, table, entry
    uint64_t tablesEnd_ = 0;
    std::vector<uint64_t> dataOffsets_;
    uint64_t size_ = 0;
};

void Store32(std::vector<uint8_t>& program, uint64_t offset, uint32_t value) {
    rtl::StoreLE32(&program[static_cast<size_t>(offset)], value);
}

// Does no bounds check: the callers pass ranges that ReadLayout already found within the bytes.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, uint64_t start, uint64_t length) {
    auto from = bytes.begin() + static_cast<std::ptrdiff_t>(start);
    return std::vector<uint8_t>(from, from + static_cast<std::ptrdiff_t>(length));
}

template <typename Result, typename Work>
Result AsProgramError(Work work) {
    try {
        return work();
    } catch (const MalformedProgram& e) {
        throw Failure(std::string("the launcher's resources cannot be rewritten: ") + e.Message().c_str());
    }
}

}  // namespace

std::vector<Resource> ReadResources(const std::vector<uint8_t>& program) {
    return AsProgramError<std::vector<Resource>>([&] {
        ProgramBytes p(program);
        Layout l = ReadLayout(p);
        const Section& s = l.sections[l.resources];
        // The section bytes are copied out, so the reader's offsets count from the section's
        // start.
        return DirectoryReader(Slice(program, s.rawStart, s.rawSize), s.virtualAddress).Read();
    });
}

uint64_t ResourceSectionSize(const std::vector<Resource>& resources) { return SectionWriter(resources).Size(); }

uint64_t ResourceSectionCapacity(const std::vector<uint8_t>& program, uint64_t fileLimit) {
    return AsProgramError<uint64_t>([&] {
        ProgramBytes p(program);
        Layout l = ReadLayout(p);
        // Room is kept for the relocation section's raw bytes behind the resources.
        uint64_t after = l.relocationsFollow ? l.sections.back().rawSize : 0;
        uint64_t start = l.sections[l.resources].rawStart;
        if (fileLimit < after) return uint64_t{0};
        // Rounds the end down to the file alignment; for example a limit of 10000, relocations of
        // 512 bytes and an alignment of 512 give 9216, so resources starting at 4096 may take 5120
        // bytes.
        uint64_t end = (fileLimit - after) / l.fileAlignment * l.fileAlignment;
        return end > start ? end - start : 0;
    });
}

// Builds the new file from the bytes before the old section, then the new section padded with
// zeros to the file alignment, then the relocations if there are any.
std::vector<uint8_t> WriteResources(const std::vector<uint8_t>& program, const std::vector<Resource>& resources) {
    ProgramBytes p(program);
    Layout l = AsProgramError<Layout>([&] { return ReadLayout(p); });
    Section rsrc = l.sections[l.resources];
    std::vector<uint8_t> section = SectionWriter(resources).Write(rsrc.virtualAddress);
    uint32_t rawSize = static_cast<uint32_t>(AlignUp(section.size(), l.fileAlignment));

    std::vector<uint8_t> out = Slice(program, 0, rsrc.rawStart);
    out.insert(out.end(), section.begin(), section.end());
    out.resize(rsrc.rawStart + uint64_t{rawSize}, 0);
    // The virtual size gets the exact section size and the raw size the aligned one.
    Store32(out, rsrc.header + 8, static_cast<uint32_t>(section.size()));
    Store32(out, rsrc.header + 16, rawSize);
    uint32_t initialized = p.Field32(l.optional + kSizeOfInitializedData, "");
    // Swaps the old raw size for the new one in the initialized-data total.
    Store32(out, l.optional + kSizeOfInitializedData, initialized - rsrc.rawSize + rawSize);
    Store32(out, l.DirectoryField(kResourceDirectory, 0), rsrc.virtualAddress);
    Store32(out, l.DirectoryField(kResourceDirectory, 4), static_cast<uint32_t>(section.size()));
    // Before the relocations are placed, the image ends at the section's address plus its exact
    // size.
    uint64_t imageEnd = rsrc.virtualAddress + uint64_t{section.size()};

    if (l.relocationsFollow) {
        // The relocations name places in the other sections, never in their
        // own: they move whole behind the new resources.
        const Section& reloc = l.sections.back();
        std::vector<uint8_t> relocations = Slice(program, reloc.rawStart, reloc.rawSize);
        // For example, resources at 0x5000 taking 0x1234 bytes, with a section alignment of
        // 0x1000, put the relocations at 0x7000.
        uint64_t address = AlignUp(imageEnd, l.sectionAlignment);
        uint32_t directory = DirectoryAddress(p, l, kRelocationDirectory);
        Store32(out, reloc.header + 12, static_cast<uint32_t>(address));
        // The relocations' file offset is the current end of the output, just past the padded
        // resource section.
        Store32(out, reloc.header + 20, static_cast<uint32_t>(out.size()));
        Store32(out, l.DirectoryField(kRelocationDirectory, 0),
                static_cast<uint32_t>(address + (directory - reloc.virtualAddress)));
        out.insert(out.end(), relocations.begin(), relocations.end());
        imageEnd = address + reloc.Extent();
    }
    if (AlignUp(imageEnd, l.sectionAlignment) > 0xFFFFFFFFu) throw Failure("the resources are too large");
    // The image size is the image end rounded up to the section alignment.
    Store32(out, l.optional + kSizeOfImage, static_cast<uint32_t>(AlignUp(imageEnd, l.sectionAlignment)));
    // The checksum would cover the payload joined after the program too;
    // nothing checks it for a program, so it is cleared rather than left wrong.
    Store32(out, l.optional + kCheckSum, 0);
    return out;
}

}  // namespace zrpack::pe
