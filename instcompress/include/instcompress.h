// TZRInstCompress: reads archives of named entries and expands the entries
// with one of five methods. The codec state behind ProcessData belongs to the
// calling thread: components on different threads run at the same time, but
// a progress handler must not start another run on its own thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive_format.h"
#include "errors.h"
#include "events.h"
#include "rtl/component.h"
#include "rtl/rtl_string.h"
#include "rtl/stream.h"

namespace instcompress {

// What an entry's expansion wrote: the byte sum, the CRC-32 and the count.
struct TExpandedEntry {
    uint32_t Sum = 0;
    uint32_t Crc = 0;
    int64_t Size = 0;
};

class TZRInstCompress : public rtl::TComponent {
public:
    using rtl::TComponent::TComponent;

    // Expands every entry named entryName (ASCII case-insensitive) into dest,
    // one after the other; raises on the first failure. Returns how many
    // entries had that name.
    int32_t ExpandEntry(const char* archiveFileName, rtl::TStream& dest, const rtl::String& entryName);
    // The same from an archive stream, read from its current position.
    int32_t ExpandEntry(rtl::TStream& archive, rtl::TStream& dest, const rtl::String& entryName);
    // Expands one entry whose stored data starts at source's position. It
    // must give exactly Destsize bytes: more are never written, and fewer or
    // more fail as a bad checksum (a wrong key when locked), as does a
    // negative Destsize or a stored entry whose two sizes differ.
    void ExpandData(rtl::TStream& dest, rtl::TStream& source, int32_t Sourcesize, int32_t Destsize,
                    int32_t Checksum, uint8_t Method, const rtl::String& CompressID, int32_t LockFlag);
    // The same for an entry's header, whose CRC, when it has one, is checked
    // too. ExpandEntry and the tools' walk expand this way.
    void ExpandData(rtl::TStream& dest, rtl::TStream& source, const TEntryHeader& entry,
                    const rtl::String& CompressID);
    // Runs one codec between the streams; checksum receives the plain bytes' sum.
    void ProcessData(rtl::TStream& dest, rtl::TStream& source, int32_t Sourcesize, int32_t Destsize,
                     uint8_t Method, uint32_t& checksum, bool Expand, bool Locked);

    void InitArchiveHeader(TArchiveHeader& header, const rtl::String& MethodID, uint8_t ArchiveType,
                           int32_t TotalSize) const;
    void ReadArchiveHeader(rtl::TStream& stream, TArchiveHeader& header, rtl::String& MethodID);
    bool ReadEntryHeader(rtl::TStream& stream, TEntryHeader& header, rtl::String& name);
    uint8_t FindMethod(const rtl::String& MethodID);

    // Properties. Each reads and writes its field, except TargetPath, whose
    // writer keeps a trailing backslash.
    int32_t ElapsedTime() const { return elapsedTime_; }
    // The LockFlag of the entry being expanded, for an OnExpand handler: a
    // custom method undoes the key's XOR itself.
    int32_t ExpandingLockFlag() const { return expandingLockFlag_; }
    TCompressEvent OnCompress() const { return onCompress_; }
    void SetOnCompress(TCompressEvent e) { onCompress_ = e; }
    TExpandEvent OnExpand() const { return onExpand_; }
    void SetOnExpand(TExpandEvent e) { onExpand_ = e; }
    TFilenameCheckEvent OnCheckFile() const { return onCheckFile_; }
    void SetOnCheckFile(TFilenameCheckEvent e) { onCheckFile_ = e; }
    TRecognizeEvent OnRecognize() const { return onRecognize_; }
    void SetOnRecognize(TRecognizeEvent e) { onRecognize_ = e; }
    TShowProgressEvent OnShowProgress() const { return onShowProgress_; }
    void SetOnShowProgress(TShowProgressEvent e) { onShowProgress_ = e; }
    const rtl::String& TargetPath() const { return targetPath_; }
    void SetTargetPath(const rtl::String& path);
    bool MakeDirectories() const { return makeDirectories_; }
    void SetMakeDirectories(bool v) { makeDirectories_ = v; }
    bool ExceptionOnFileError() const { return exceptionOnFileError_; }
    void SetExceptionOnFileError(bool v) { exceptionOnFileError_ = v; }
    int32_t Key() const { return key_; }
    void SetKey(int32_t key) { key_ = key; }
    bool CheckSpaceBeforeExpand() const { return checkSpaceBeforeExpand_; }
    void SetCheckSpaceBeforeExpand(bool v) { checkSpaceBeforeExpand_ = v; }
    // Not published: bytes kept in reserve when compressing (output budget is
    // Sourcesize minus this).
    int32_t CompressMargin() const { return compressMargin_; }
    void SetCompressMargin(int32_t margin) { compressMargin_ = margin; }

private:
    // ProcessData; lockedEntry reports a bad code table as a wrong key. With
    // entry, an expansion is held to Destsize bytes (more is damage) and
    // reports what it wrote there.
    void RunChannel(rtl::TStream& dest, rtl::TStream& source, int32_t Sourcesize, int32_t Destsize, uint8_t Method,
                    uint32_t& checksum, bool Expand, bool Locked, bool lockedEntry, TExpandedEntry* entry);
    void ExpandChecked(rtl::TStream& dest, rtl::TStream& source, int32_t Sourcesize, int32_t Destsize,
                       int32_t Checksum, uint8_t Method, const rtl::String& CompressID, int32_t LockFlag,
                       const uint32_t* crc);

    int32_t elapsedTime_ = 0;
    int32_t expandingLockFlag_ = 0;
    TCompressEvent onCompress_;
    TExpandEvent onExpand_;
    TRecognizeEvent onRecognize_;
    TFilenameCheckEvent onCheckFile_;
    TShowProgressEvent onShowProgress_;
    rtl::String targetPath_;
    bool makeDirectories_ = false;
    int32_t key_ = 0;
    bool exceptionOnFileError_ = false;
    bool checkSpaceBeforeExpand_ = false;
    int32_t compressMargin_ = 0;
};

// Entry names match when equal after mapping ASCII a-z onto A-Z.
inline char FoldEntryNameChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool SameEntryName(std::string_view a, std::string_view b);
// The name so mapped: names match when their keys are equal. (Inline, so
// that a program that only matches names links no string of the library.)
inline std::string EntryNameKey(std::string_view name) {
    std::string key(name);
    for (char& c : key) c = FoldEntryNameChar(c);
    return key;
}

}  // namespace instcompress
