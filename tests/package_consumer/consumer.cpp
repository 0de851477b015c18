// Writes an archive with one locked entry to the file named by argv[1], then
// reads the entry back by name with the component. Exit code 0 when they agree.
#include <cstdio>
#include <cstring>
#include <memory>

#include "archive_writer.h"
#include "instcompress.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    static const char kText[] = "an installer reads its own data file, again and again and again";
    instcompress::TZRInstCompress engine(nullptr);
    engine.SetKey(0x2468ACE0);
    try {
        {
            instcompress::TArchiveWriter writer(engine);
            writer.Add({"Data\\Text.txt", static_cast<int32_t>(sizeof kText), instcompress::kMethodLH5,
                        [] { return std::make_unique<rtl::TMemoryStream>(kText, sizeof kText); }});
            rtl::TFileStream out(argv[1], rtl::FileMode::Create);
            writer.Write(out, "LH5");
        }
        rtl::TMemoryStream expanded;
        engine.ExpandEntry(argv[1], expanded, "data\\text.txt");
        bool same = expanded.Size() == sizeof kText && std::memcmp(expanded.Memory(), kText, sizeof kText) == 0;
        std::puts(same ? "package consumer: round trip OK" : "package consumer: data differs");
        return same ? 0 : 1;
    } catch (const rtl::Exception& e) {
        std::printf("package consumer: %s: %s\n", e.ClassName(), e.Message().c_str());
        return 1;
    }
}
