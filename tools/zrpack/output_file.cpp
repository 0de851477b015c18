#include "output_file.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace zrpack {

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    tempPath_ = path_ + ".part" + std::to_string(::getpid());
    stream_ = std::make_unique<rtl::TFileStream>(tempPath_.c_str(), rtl::FileMode::Create);
}

OutputFile::~OutputFile() {
    stream_.reset();
    if (!committed_) std::remove(tempPath_.c_str());
}

void OutputFile::Commit() {
    stream_.reset();
    if (std::rename(tempPath_.c_str(), path_.c_str()) != 0)
        throw std::runtime_error("cannot write " + path_);
    committed_ = true;
}

}  // namespace zrpack
