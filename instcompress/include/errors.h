// The engine's exception classes; each is raised with one fixed message.
#pragma once

#include "rtl/exception.h"
#include "rtl/raise.h"

namespace instcompress {

RTL_DECLARE_EXCEPTION(ELZHBadDecodeTable, rtl::Exception);
RTL_DECLARE_EXCEPTION(EUnableToCompress, rtl::Exception);
RTL_DECLARE_EXCEPTION(EUnrecognizedCompressionMethod, rtl::Exception);
RTL_DECLARE_EXCEPTION(EInvalidHeaderArchiveType, rtl::Exception);
RTL_DECLARE_EXCEPTION(EInvalidHeader, rtl::Exception);
RTL_DECLARE_EXCEPTION(EBadChecksum, rtl::Exception);
RTL_DECLARE_EXCEPTION(EInvalidKey, rtl::Exception);

constexpr const char kMsgBadDecodeTable[] = "Bad decode table in archive!";
constexpr const char kMsgUnableToCompress[] = "Could not compress data";
constexpr const char kMsgRLECompressDisabled[] = "RLE compression disabled in this build";
constexpr const char kMsgArchiveType[] = "Archive type must be caMulti";
constexpr const char kMsgInvalidHeader[] = "Can't recognize compressed file header";
constexpr const char kMsgBadChecksum[] = "Bad checksum during expansion -- data may be invalid";
constexpr const char kMsgInvalidKey[] = "File locked -- valid key required";

}  // namespace instcompress
