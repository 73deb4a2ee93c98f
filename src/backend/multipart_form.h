// A multipart/form-data request body read into its fields, by GMime's MIME parser. Each field
// keeps its bytes exactly; a body that is not a form with a boundary is refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api_error.h"

namespace quorvane::backend {

struct FormField {
    std::string name;
    std::string fileName;     // empty for a plain field
    std::string contentType;  // as the part declared it, empty when it did not
    std::string data;
};

class MultipartForm {
public:
    static Result<MultipartForm> parse(std::string_view contentType, std::string_view body);

    // The first field of that name, or null.
    const FormField* field(std::string_view name) const;
    const std::vector<FormField>& fields() const { return fields_; }

private:
    std::vector<FormField> fields_;
};

}  // namespace quorvane::backend
