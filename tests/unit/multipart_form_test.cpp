// Request forms read into fields: bytes kept exactly, names and file names found, and bodies that
// are not forms refused.
#include <gtest/gtest.h>

#include <string>

#include "multipart_form.h"

namespace quorvane::backend {
namespace {

const std::string kBoundary = "----formdata-undici-0123456789";
const std::string kType = "multipart/form-data; boundary=" + kBoundary;

std::string part(const std::string& disposition, const std::string& data, const std::string& headers = "") {
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; " + disposition + "\r\n" + headers + "\r\n" + data + "\r\n";
}
std::string closing() { return "--" + kBoundary + "--\r\n"; }

// Every byte value, and lines that look like boundaries or header ends.
std::string awkwardBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    return bytes + "\r\n--" + kBoundary.substr(0, 10) + "\r\n\r\n--\r\n\n\r\r\n";
}

TEST(MultipartForm, ReadsTheAssetUploadForm) {
    const std::string file = awkwardBytes();
    const std::string body = part(R"(name="projectId")", "p-1") + part(R"(name="resourceId")", "res-1") +
                             part(R"(name="kind")", "thumbnail") +
                             part(R"(name="file"; filename="res-1")", file, "Content-Type: image/GIF\r\n") + closing();
    auto form = MultipartForm::parse(kType, body);
    ASSERT_TRUE(form.ok()) << form.error().message;
    ASSERT_EQ(form.value().fields().size(), 4u);
    EXPECT_EQ(form.value().field("projectId")->data, "p-1");
    EXPECT_EQ(form.value().field("kind")->data, "thumbnail");
    EXPECT_EQ(form.value().field("kind")->contentType, "");
    const FormField* upload = form.value().field("file");
    EXPECT_EQ(upload->fileName, "res-1");
    EXPECT_EQ(upload->contentType, "image/GIF");
    EXPECT_EQ(upload->data, file);
    EXPECT_EQ(form.value().field("missing"), nullptr);
}

TEST(MultipartForm, KeepsEmptyAndLargeFields) {
    const std::string large(3 * 1024 * 1024 + 7, '\0');
    const std::string body = part(R"(name="fileName")", "") + part(R"(name="file"; filename="b.quorvane")", large) + closing();
    auto form = MultipartForm::parse(kType, body);
    ASSERT_TRUE(form.ok()) << form.error().message;
    EXPECT_EQ(form.value().field("fileName")->data, "");
    EXPECT_EQ(form.value().field("file")->data.size(), large.size());
    EXPECT_EQ(form.value().field("file")->data, large);
}

TEST(MultipartForm, RefusesWhatIsNotAForm) {
    struct Case {
        const char* what;
        std::string type;
        std::string body;
    };
    const std::string good = part(R"(name="a")", "1") + closing();
    const Case cases[] = {
        {"JSON", "application/json", R"({"projectId":"p"})"},
        {"no boundary", "multipart/form-data", good},
        {"another multipart", "multipart/mixed; boundary=" + kBoundary, good},
        {"no type", "", good},
        {"a field smuggled in through the type", kType + "\r\n\r\n" + part(R"(name="forged")", "1"), good},
        {"a part without a name", kType, part(R"(filename="x")", "1") + closing()},
        {"a part that is no form field", kType,
         "--" + kBoundary + "\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\n1\r\n" + closing()},
        {"nested parts", kType,
         "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\nContent-Type: multipart/mixed; boundary=in\r\n\r\n"
         "--in\r\n\r\nx\r\n--in--\r\n\r\n" + closing()},
    };
    for (const Case& c : cases) EXPECT_FALSE(MultipartForm::parse(c.type, c.body).ok()) << c.what;
}

}  // namespace
}  // namespace quorvane::backend
