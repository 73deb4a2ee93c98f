/*
 * Turns a request body into a list of fields by handing GMime a complete MIME message, made of the
 * request's content type as header and the body after it. parse accepts only a flat
 * multipart/form-data message and gives up at the first part that does not fit, so a caller gets
 * all the fields or an error. The GObjectPtr wrappers release the GMime objects on each of those
 * early returns.
 */
#include "multipart_form.h"

#include <gmime/gmime.h>

#include <memory>
#include <mutex>

namespace quorvane::backend {
namespace {

ApiError notAForm(const std::string& why) { return {400, "INVALID_FORM", why, {}}; }

// Drops one reference, so wrap only objects this code owns, not the borrowed pointers that GMime's
// getters return.
template<typename T>
struct GObjectDeleter {
    void operator()(T* object) const { g_object_unref(object); }
};
template<typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// Writes the part's content, with any transfer encoding undone, into memory. The length is passed
// to the string explicitly, so zero bytes in a file survive, and the copy is made before the
// stream frees the array.
std::string partBytes(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return {};
    GByteArray* bytes = g_byte_array_new();
    GObjectPtr<GMimeStream> out(g_mime_stream_mem_new_with_byte_array(bytes));  // the stream owns the array
    g_mime_data_wrapper_write_to_stream(content, out.get());
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

std::string parameter(GMimeContentDisposition* disposition, const char* name) {
    const char* value = disposition ? g_mime_content_disposition_get_parameter(disposition, name) : nullptr;
    return value ? value : "";
}

}  // namespace

Result<MultipartForm> MultipartForm::parse(std::string_view contentType, std::string_view body) {
    static std::once_flag started;
    // GMime needs its initialisation before use, and call_once keeps simultaneous first requests
    // from running it twice.
    std::call_once(started, [] { g_mime_init(); });

    // The request's own type line heads the body, so the parser finds the boundary where it expects it.
    if (contentType.find_first_of("\r\n") != std::string_view::npos) return notAForm("malformed content type");
    std::string message = "Content-Type: " + std::string(contentType) + "\r\n\r\n";
    message.append(body);
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(message.data(), message.size()));
    // The memory stream holds its own copy of the buffer, so this one is released before parsing
    // to avoid keeping a large upload twice.
    message.clear();
    message.shrink_to_fit();
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GObjectPtr<GMimeObject> root(g_mime_parser_construct_part(parser.get(), nullptr));
    if (!root || !GMIME_IS_MULTIPART(root.get())) return notAForm("the body is not a multipart form");
    GMimeContentType* type = g_mime_object_get_content_type(root.get());
    if (!g_mime_content_type_is_type(type, "multipart", "form-data") || !g_mime_content_type_get_parameter(type, "boundary"))
        return notAForm("the body is not a multipart form");

    MultipartForm form;
    GMimeMultipart* parts = GMIME_MULTIPART(root.get());
    for (int i = 0; i < g_mime_multipart_get_count(parts); ++i) {
        GMimeObject* part = g_mime_multipart_get_part(parts, i);
        // Borrowed from parts, so it is not unreferenced here.
        if (!GMIME_IS_PART(part)) return notAForm("a form field holds nested parts");
        GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
        if (!disposition || g_ascii_strcasecmp(g_mime_content_disposition_get_disposition(disposition), "form-data") != 0)
            return notAForm("a part is not a form field");
        FormField field{parameter(disposition, "name"), parameter(disposition, "filename"), {}, partBytes(GMIME_PART(part))};
        if (field.name.empty()) return notAForm("a form field has no name");
        // GMime reports a default type for a part that declares none, so the header itself is
        // checked and contentType stays empty without it.
        if (g_mime_object_get_header(part, "Content-Type")) {
            gchar* declared = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(part));
            field.contentType = declared;
            g_free(declared);
        }
        form.fields_.push_back(std::move(field));
    }
    return form;
}

const FormField* MultipartForm::field(std::string_view name) const {
    for (const FormField& field : fields_)
        if (field.name == name) return &field;
    return nullptr;
}

}  // namespace quorvane::backend
