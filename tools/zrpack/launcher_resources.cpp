/*
 * Writes an installer author's icon, version details and execution level into a Windows launcher's
 * resources. ParseLauncherDetails checks the options up front and raises UsageError, so bad text
 * fails before any file is read. ApplyLauncherDetails reads the launcher's resources and edits the
 * manifest's level. It drops the version or icon resources being replaced, then appends a version
 * resource from VersionResource and the icon's group and images. Finally it checks that the
 * section still fits before the payload offset, then rewrites and rechecks the program.
 * VersionResource builds a tree of VersionNode values that Encode serializes.
 */
#include "launcher_resources.h"

#include <algorithm>
#include <numeric>

#include "failure.h"
#include "icon_file.h"
#include "launcher_program.h"
#include "pe_resources.h"
#include "rtl/byte_order.h"

namespace zrpack {

namespace {

using pe::Resource;
using pe::ResourceKey;

// These are the keys --version-info accepts, and their strings are written into the version table
// in this order.
const char* const kVersionKeys[] = {"ProductName",     "ProductVersion", "FileVersion",
                                    "CompanyName",     "FileDescription", "LegalCopyright"};
const char* const kExecutionLevels[] = {"asInvoker", "highestAvailable", "requireAdministrator"};

constexpr uint16_t kLanguageNeutral = 0;
constexpr uint16_t kEnglishUs = 0x0409;
constexpr uint16_t kUnicodeCodePage = 1200;
constexpr uint16_t kFirstIconId = 1;
constexpr uint16_t kGroupIconId = 1;
constexpr uint16_t kVersionId = 1;

// Strict UTF-8 to UTF-16: no overlong forms, surrogates or values past U+10FFFF.
std::u16string Utf16(const std::string& text, const std::string& what) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<uint8_t>(text[i]);
        // The lead byte fixes the sequence length: 0xE2 matches 1110xxxx, so it takes 3 bytes. A
        // stray continuation byte (10xxxxxx), or 0xF8 and above, gives 0 and is rejected.
        size_t length = byte < 0x80             ? 1
                        : (byte & 0xE0) == 0xC0 ? 2
                        : (byte & 0xF0) == 0xE0 ? 3
                        : (byte & 0xF8) == 0xF0 ? 4
                                                : 0;
        if (length == 0 || i + length > text.size()) throw UsageError(what + " is not UTF-8 text");
        // The mask keeps the lead byte's payload bits: 0x7F >> 2 = 0x1F for 2 bytes, 0x0F for 3
        // and 0x07 for 4.
        uint32_t code = length == 1 ? byte : byte & (0x7Fu >> length);
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) throw UsageError(what + " is not UTF-8 text");
            code = code << 6 | (next & 0x3Fu);
        }
        // This holds the smallest value each length may encode; the bytes C0 80 decode to 0, which
        // is below 0x80, so that overlong form is rejected.
        static const uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            throw UsageError(what + " is not UTF-8 text");
        // Values past U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
        // 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return out;
}

// Each byte is widened as it stands, so the result is right only for ASCII text; it is used just
// for the fixed version keys.
std::u16string Ascii16(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

// A node of a version resource: a key, a value and children, each child at a
// multiple of 4 bytes; its length counts all but the padding after it.
struct VersionNode {
    std::u16string key;
    std::vector<uint8_t> value;
    uint16_t valueLength = 0;  // in characters for text, else in bytes
    bool text = false;
    std::vector<VersionNode> children;
};

// Zero-fills to the next multiple of 4, so 10 bytes become 12 and 12 stays 12.
void PadTo4(std::vector<uint8_t>& out) { out.resize((out.size() + 3) / 4 * 4, 0); }

// Lays out the length, the value length and the type (1 for text) as 16-bit little-endian words.
// Then come the zero-terminated UTF-16LE key, padding, the value, and each child after padding.
// The length word is filled last from the final size, so it covers the children but no padding
// after the last one.
std::vector<uint8_t> Encode(const VersionNode& node) {
    std::vector<uint8_t> out(6, 0);
    rtl::StoreLE16(&out[2], node.valueLength);
    rtl::StoreLE16(&out[4], node.text ? 1 : 0);
    for (char16_t c : node.key + u'\0') {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    PadTo4(out);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const VersionNode& child : node.children) {
        PadTo4(out);
        std::vector<uint8_t> bytes = Encode(child);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    // The length is one 16-bit word, so a node whose bytes pass 0xFFFF cannot be stored; a child
    // that is too long has already raised in its own Encode.
    if (out.size() > 0xFFFF) throw UsageError("the version details are too long");
    rtl::StoreLE16(&out[0], static_cast<uint16_t>(out.size()));
    return out;
}

VersionNode TextNode(const std::string& key, const std::string& value) {
    VersionNode node{Ascii16(key.c_str()), {}, 0, true, {}};
    // The value keeps its terminating zero, and valueLength counts characters including it, so
    // '1.0' gives 4 characters in 8 bytes.
    std::u16string text = Utf16(value, "--version-info " + key) + u'\0';
    if (text.size() > 0xFFFF) throw UsageError("--version-info " + key + " is too long");
    for (char16_t c : text) {
        node.value.push_back(static_cast<uint8_t>(c));
        node.value.push_back(static_cast<uint8_t>(c >> 8));
    }
    node.valueLength = static_cast<uint16_t>(text.size());
    return node;
}

// The leading numbers a.b.c.d of a version text (missing ones are 0), as
// the two 32-bit halves of a fixed version.
std::pair<uint32_t, uint32_t> VersionNumbers(const std::string& text, const std::string& key) {
    uint32_t parts[4] = {0, 0, 0, 0};
    size_t at = 0;
    // A part is read only while a digit is at the cursor, so text with no leading number yields
    // 0.0.0.0.
    for (int part = 0; part < 4 && at < text.size() && text[at] >= '0' && text[at] <= '9'; ++part) {
        uint32_t value = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            value = value * 10 + static_cast<uint32_t>(text[at] - '0');
            if (value > 0xFFFF) throw UsageError("--version-info " + key + ": a version number is above 65535");
        }
        parts[part] = value;
        // A dot is taken only when a digit follows it, so '1.2.' stops after 2 and '2.5beta' gives
        // 2.5.0.0.
        if (at + 1 < text.size() && text[at] == '.' && text[at + 1] >= '0' && text[at + 1] <= '9') ++at;
        else break;
    }
    return {parts[0] << 16 | parts[1], parts[2] << 16 | parts[3]};
}

// An absent key gives an empty string, which callers treat as not given; empty values are refused
// when parsing, so the two cannot be confused.
std::string FieldValue(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& key) {
    for (const auto& [k, v] : fields)
        if (k == key) return v;
    return "";
}

// The manifest's text with its requested execution level replaced.
std::vector<uint8_t> WithExecutionLevel(const std::vector<uint8_t>& manifest, const std::string& level) {
    std::string text(manifest.begin(), manifest.end());
    size_t element = text.find("<requestedExecutionLevel");
    // Each search starts from the previous find and npos carries through, so a missing element or
    // attribute leaves end at npos.
    size_t start = element == std::string::npos ? element : text.find("level=\"", element);
    size_t end = start == std::string::npos ? start : text.find('"', start + 7);
    // A '>' before the closing quote means the level=" found belongs to a later tag, not this
    // element, so that case is rejected too.
    if (end == std::string::npos || text.find('>', element) < end)
        throw Failure("the launcher's manifest states no execution level");
    // Only the text between the quotes changes; the rest of the manifest keeps its bytes.
    text.replace(start + 7, end - start - 7, level);
    return std::vector<uint8_t>(text.begin(), text.end());
}

bool IsType(const Resource& r, uint16_t type) { return !r.type.IsName() && r.type.number == type; }

ResourceKey Number(uint16_t n) { return ResourceKey{n, {}}; }

}  // namespace

const std::set<std::string> kLauncherDetailsOptions = {"--icon", "--version-info", "--execution-level"};

const char kLauncherDetailsHelp[] =
    "The launcher's details (Windows launchers only; without these options it\n"
    "keeps the ones it was built with: asInvoker and ZRInstall's version):\n"
    "  --icon FILE.ico          the icon Explorer shows for the Setup\n"
    "  --version-info KEY=VALUE a version detail, one option each; KEY is\n"
    "                           ProductName, ProductVersion, FileVersion,\n"
    "                           CompanyName, FileDescription or LegalCopyright.\n"
    "                           Given any, the Setup carries exactly those; the\n"
    "                           numeric version comes from FileVersion and\n"
    "                           ProductVersion (1.2.3.4, each number 0-65535)\n"
    "  --execution-level asInvoker|highestAvailable|requireAdministrator\n"
    "                           what the Setup's manifest asks of Windows\n"
    "                           (default asInvoker: the installer elevates itself)\n";

LauncherDetails ParseLauncherDetails(const Arguments& args) {
    LauncherDetails details;
    details.iconPath = args.Value("--icon");
    for (const std::string& field : args.Values("--version-info")) {
        size_t eq = field.find('=');
        // Without '=', eq is npos and the key is the whole text, so the check below rejects it.
        std::string key = field.substr(0, eq);
        if (eq == std::string::npos || std::none_of(std::begin(kVersionKeys), std::end(kVersionKeys),
                                                    [&](const char* k) { return key == k; }))
            throw UsageError("--version-info takes KEY=VALUE with KEY one of ProductName, ProductVersion, "
                             "FileVersion, CompanyName, FileDescription, LegalCopyright; not '" + field + "'");
        std::string value = field.substr(eq + 1);
        if (value.empty()) throw UsageError("--version-info " + key + " needs a value");
        // Empty values are refused above, so a non-empty lookup means this key was already given.
        if (!FieldValue(details.versionFields, key).empty()) throw UsageError("--version-info " + key + " given twice");
        // The conversion only checks the text now, as a usage error; its result is discarded.
        Utf16(value, "--version-info " + key);
        details.versionFields.emplace_back(key, value);
    }
    if (auto level = args.Value("--execution-level")) {
        if (std::none_of(std::begin(kExecutionLevels), std::end(kExecutionLevels),
                         [&](const char* l) { return *level == l; }))
            throw UsageError("--execution-level is asInvoker, highestAvailable or requireAdministrator, not '" +
                             *level + "'");
        details.executionLevel = level;
    }
    return details;
}

std::vector<uint8_t> VersionResource(const std::vector<std::pair<std::string, std::string>>& fields) {
    auto [fileMs, fileLs] = VersionNumbers(FieldValue(fields, "FileVersion"), "FileVersion");
    auto [productMs, productLs] = VersionNumbers(FieldValue(fields, "ProductVersion"), "ProductVersion");
    // The fixed part: signature, layout version, the versions, flags mask,
    // flags, Windows NT, an application, no subtype, no date.
    const uint32_t fixed[13] = {0xFEEF04BD, 0x00010000, fileMs, fileLs, productMs, productLs, 0x3F, 0, 0x00040004, 1,
                                0, 0, 0};
    // The root's value is the 13 fixed words, 52 bytes, stored little-endian below.
    VersionNode root{u"VS_VERSION_INFO", std::vector<uint8_t>(sizeof fixed), sizeof fixed, false, {}};
    for (size_t i = 0; i < 13; ++i) rtl::StoreLE32(&root.value[4 * i], fixed[i]);

    // The table holds only the keys given, in kVersionKeys order, whatever order the options came
    // in.
    VersionNode table{u"040904B0", {}, 0, true, {}};  // US English, UTF-16
    for (const char* key : kVersionKeys)
        if (std::string value = FieldValue(fields, key); !value.empty()) table.children.push_back(TextNode(key, value));
    // Pairs language 0x0409 with code page 1200, matching the table key 040904B0, since 0x04B0 is
    // 1200.
    VersionNode translation{u"Translation", std::vector<uint8_t>(4), 4, false, {}};
    rtl::StoreLE16(&translation.value[0], kEnglishUs);
    rtl::StoreLE16(&translation.value[2], kUnicodeCodePage);
    root.children.push_back(VersionNode{u"StringFileInfo", {}, 0, true, {table}});
    root.children.push_back(VersionNode{u"VarFileInfo", {}, 0, true, {translation}});
    return Encode(root);
}

std::vector<uint8_t> ApplyLauncherDetails(const std::vector<uint8_t>& launcher, const std::string& launcherPath,
                                          const LauncherDetails& details) {
    // With nothing to set, the launcher comes back as given and its resources are never parsed.
    if (details.Empty()) return launcher;
    std::vector<IconImage> icon;
    // The icon is read and checked first, so a bad icon file fails before the launcher is parsed.
    if (details.iconPath) icon = ReadIconFile(ReadWholeFile(*details.iconPath), *details.iconPath);

    std::vector<Resource> resources;
    try {
        resources = pe::ReadResources(launcher);
    } catch (const Failure& e) {
        throw Failure(launcherPath + ": " + e.Message().c_str());
    }
    if (details.executionLevel) {
        auto manifest = std::find_if(resources.begin(), resources.end(),
                                     [](const Resource& r) { return IsType(r, pe::kTypeManifest); });
        if (manifest == resources.end()) throw Failure(launcherPath + ": the launcher has no manifest");
        // Only the first manifest resource found is edited.
        manifest->data = WithExecutionLevel(manifest->data, *details.executionLevel);
    }
    // Old version resources go only when new fields are given, and old icons and group icons only
    // when an icon is given; all other resources stay.
    std::erase_if(resources, [&](const Resource& r) {
        return (!details.versionFields.empty() && IsType(r, pe::kTypeVersion)) ||
               (details.iconPath && (IsType(r, pe::kTypeIcon) || IsType(r, pe::kTypeGroupIcon)));
    });
    if (!details.versionFields.empty())
        resources.push_back({Number(pe::kTypeVersion), Number(kVersionId), kEnglishUs, 0,
                             VersionResource(details.versionFields)});
    // The images go last, so that the room left for them is exact.
    uint64_t imageBytes = 0;
    if (!icon.empty()) {
        // The images get IDs counting up from kFirstIconId, so three images take 1, 2 and 3, and
        // the group resource is built from the same start.
        resources.push_back({Number(pe::kTypeGroupIcon), Number(kGroupIconId), kLanguageNeutral, 0,
                             GroupIconResource(icon, kFirstIconId)});
        for (size_t i = 0; i < icon.size(); ++i) {
            resources.push_back({Number(pe::kTypeIcon), Number(static_cast<uint16_t>(kFirstIconId + i)),
                                 kLanguageNeutral, 0, icon[i].data});
            imageBytes += icon[i].data.size();
        }
    }

    uint64_t capacity = pe::ResourceSectionCapacity(launcher, static_cast<uint64_t>(kSetupPayloadOffset));
    uint64_t size = pe::ResourceSectionSize(resources);
    if (size > capacity) {
        // Every byte over capacity is charged to the images. With capacity 10000, size 12000 and
        // 5000 image bytes, the rest is 7000, so the images may take at most 3000.
        uint64_t rest = size - imageBytes, room = capacity > rest ? capacity - rest : 0;
        std::string what = details.iconPath ? "the icon " + *details.iconPath : "the launcher's details";
        throw Failure(
            what + " would make the launcher end after byte 49152: " +
            (details.iconPath ? "its images take " + std::to_string(imageBytes) + " bytes and may take at most " +
                                    std::to_string(room)
                              : "they take " + std::to_string(size - capacity) + " bytes too many"));
    }
    std::vector<uint8_t> written = pe::WriteResources(launcher, resources);
    // The rewritten program is checked again as a whole launcher, so a write that leaves it
    // malformed or past the offset fails here.
    CheckLauncherProgram(written, launcherPath);
    return written;
}

}  // namespace zrpack
