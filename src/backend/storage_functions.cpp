/*
 * Handles the upload, download and deletion of project archives and of single project objects.
 * Each handler first requires a signed-in user, then parses and checks its input, then settles
 * access before it touches stored data. Metadata lives in app_private.storage_objects and is
 * reached through asServer, while the contents go through store_ under the same path. Because
 * these queries run as the server, the access checks made here in code are what limits the caller.
 */
#include "storage_functions.h"

#include <sodium.h>

#include <cstdio>

#include "multipart_form.h"
#include "storage_address.h"

namespace quorvane::backend {
namespace {

constexpr std::size_t kMaxOriginalNameBytes = 255;

ApiResponse json(const nlohmann::json& body) { return {200, body.dump(), {}}; }

// The nosniff header tells browsers to keep to the given type instead of guessing one from the
// contents.
ApiResponse bytes(std::string data, const std::string& contentType) {
    return {200, std::move(data), {{"Content-Type", contentType}, {"X-Content-Type-Options", "nosniff"}}};
}

ApiError tooLarge(std::uint64_t limit) {
    return {413, "FILE_TOO_LARGE", "File too large: at most " + std::to_string(limit) + " bytes are stored", {}};
}

// A declared type of the plain "type/subtype" form, lower-cased; anything else is stored as bytes.
std::string storedContentType(std::string declared) {
    // The cast to unsigned char matters: std::tolower has undefined behaviour for negative char
    // values.
    for (char& c : declared) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t slash = declared.find('/');
    // There must be text on both sides of the slash and at most 100 characters in all. Image/PNG
    // is stored as image/png, while text/html; charset=utf-8 falls back to
    // application/octet-stream because of the semicolon and the space.
    bool plain = slash != std::string::npos && slash > 0 && slash + 1 < declared.size() && declared.size() <= 100;
    for (std::size_t i = 0; plain && i < declared.size(); ++i) {
        const char c = declared[i];
        plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (i == slash) ||
                std::string_view("!#$&^_.+-").find(c) != std::string_view::npos;
    }
    return plain && declared.find('/', slash + 1) == std::string::npos ? declared : "application/octet-stream";
}

std::string randomUuid() {
    unsigned char raw[16];
    randombytes_buf(raw, sizeof raw);
    // These two lines set the version 4 and variant bits of a random uuid: a byte 0xab at index 6
    // becomes 0x4b, and 0xff at index 8 becomes 0xbf.
    raw[6] = static_cast<unsigned char>((raw[6] & 0x0f) | 0x40);
    raw[8] = static_cast<unsigned char>((raw[8] & 0x3f) | 0x80);
    // 36 characters and the closing NUL. The %02x format prints lower-case digits, which
    // isCanonicalUuid requires.
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", raw[0],
                  raw[1], raw[2], raw[3], raw[4], raw[5], raw[6], raw[7], raw[8], raw[9], raw[10], raw[11], raw[12],
                  raw[13], raw[14], raw[15]);
    return text;
}

// Checking the form here gives a clear 400 before the text reaches a ::uuid cast or becomes part
// of a path.
Result<std::string> projectIdOf(const std::string& text) {
    if (!isCanonicalUuid(text)) return ApiError{400, "INVALID_PROJECT_ID", "projectId must be a project id", {}};
    return text;
}

Result<std::string> resourceIdOf(const std::string& text) {
    if (!isSafeResourceId(text)) return ApiError{400, "INVALID_RESOURCE_ID", "resourceId is not a valid object id", {}};
    return text;
}

}  // namespace

Result<ProjectRole> StorageFunctions::requireRole(const std::string& projectId, const CallerIdentity& caller,
                                                  ProjectRole least) {
    auto role = access_.roleOf(projectId, caller);
    // The status of the failed lookup is kept, but its code and message are replaced by a general
    // refusal.
    if (!role.ok()) return ApiError{role.error().status, "FORBIDDEN", "No access to this project", {}};
    // The comparison needs the enumerators of ProjectRole to rise with the rights they give;
    // inserting one out of order would change who passes.
    if (static_cast<int>(role.value()) < static_cast<int>(least))
        return ApiError{403, "FORBIDDEN", "Your role in this project does not allow this", {}};
    return role.value();
}

ApiResponse StorageFunctions::uploadProject(const FunctionRequest& request, const CallerIdentity& caller) {
    auto user = signedInUser(caller);
    if (!user.ok()) return functionErrorResponse(user.error());
    auto form = MultipartForm::parse(request.contentType, request.body);
    if (!form.ok()) return functionErrorResponse(form.error());
    const FormField* file = form.value().field("file");
    if (!file) return functionErrorResponse({400, "MISSING_FILE", "the form has no file", {}});
    // The limit is tested on the parsed field, before a path is made or a row inserted.
    if (file->data.size() > kMaxArchiveBytes) return functionErrorResponse(tooLarge(kMaxArchiveBytes));
    const FormField* name = form.value().field("fileName");
    // A missing or overlong name does not fail the upload. It becomes an empty string, which
    // nullif in the insert stores as null.
    const std::string originalName = name && name->data.size() <= kMaxOriginalNameBytes ? name->data : std::string();

    // The fresh uuid gives each upload its own path, so sending the same project again adds an
    // archive instead of replacing the earlier one.
    const std::string path = archivePath(user.value(), randomUuid());
    auto stored = asServer(pool_, [&](pqxx::work& tx) -> Result<nlohmann::json> {
        // The row goes in before the file is written: if the insert throws, the lambda ends there
        // and no file is made. A failed write is returned as an error, so success is reported only
        // when both steps worked.
        tx.exec_params("insert into app_private.storage_objects (path, owner_id, kind, size_bytes, content_type, "
                       "original_name) values ($1, $2::uuid, 'archive', $3, 'application/zip', nullif($4, ''))",
                       path, user.value(), static_cast<long long>(file->data.size()), originalName);
        if (auto written = store_.write(path, file->data); !written.ok()) return written.error();
        return nlohmann::json::object();
    });
    if (!stored.ok()) return functionErrorResponse(stored.error());
    return json({{"success", true}, {"path", path}, {"sizeBytes", file->data.size()}});
}

ApiResponse StorageFunctions::downloadProject(const FunctionRequest& request, const CallerIdentity& caller) {
    auto user = signedInUser(caller);
    if (!user.ok()) return functionErrorResponse(user.error());
    auto arguments = jsonArguments(request.body);
    if (!arguments.ok()) return functionErrorResponse(arguments.error());
    const std::string path = textArgument(arguments.value(), "filePath");
    // The exact form is required before the path is used for a lookup or a read.
    if (!isArchivePath(path)) return functionErrorResponse({400, "INVALID_PATH", "filePath is not a project archive", {}});

    // The uploader reads its archive; anyone else only through a project of the uploader's that
    // names it, and only with access to that project.
    auto found = asServer(pool_, [&](pqxx::work& tx) -> Result<nlohmann::json> {
        const pqxx::result owner =
            tx.exec_params("select owner_id::text from app_private.storage_objects where path = $1 and kind = 'archive'", path);
        if (owner.empty()) return ApiError{404, "NOT_FOUND", "Project file not found", {}};
        nlohmann::json projects = nlohmann::json::array();
        // Both conditions count. A project that names this path but belongs to someone other than
        // the uploader grants nothing, so pointing one's own project at a foreign archive does not
        // open it.
        for (const auto& row : tx.exec_params("select id::text from public.projects where storage_path = $1 and user_id = $2::uuid",
                                              path, owner[0][0].as<std::string>()))
            projects.push_back(row[0].as<std::string>());
        return nlohmann::json{{"owner", owner[0][0].as<std::string>()}, {"projects", projects}};
    });
    if (!found.ok()) return functionErrorResponse(found.error());
    bool allowed = found.value()["owner"] == user.value();
    // Once allowed is true, the short circuit skips further role lookups. One project with at
    // least the viewer role is enough.
    for (const auto& project : found.value()["projects"])
        allowed = allowed || requireRole(project.get<std::string>(), caller, ProjectRole::Viewer).ok();
    if (!allowed) return functionErrorResponse({403, "FORBIDDEN", "No access to this project file", {}});

    // The file is read only after the decision above, so a refused caller costs no file access.
    auto data = store_.read(path);
    if (!data.ok()) return functionErrorResponse(data.error());
    return bytes(std::move(data.value()), "application/zip");
}

ApiResponse StorageFunctions::deleteProjectStorage(const FunctionRequest& request, const CallerIdentity& caller) {
    auto user = signedInUser(caller);
    if (!user.ok()) return functionErrorResponse(user.error());
    auto arguments = jsonArguments(request.body);
    if (!arguments.ok()) return functionErrorResponse(arguments.error());
    auto projectId = projectIdOf(textArgument(arguments.value(), "projectId"));
    if (!projectId.ok()) return functionErrorResponse(projectId.error());
    const std::string archive = textArgument(arguments.value(), "storagePath");
    // The archive path is optional. When it is left out, only the objects tied to the project are
    // removed.
    if (!archive.empty() && !isArchivePath(archive))
        return functionErrorResponse({400, "INVALID_PATH", "storagePath is not a project archive", {}});
    // Removing a project's storage is part of deleting the project, which is its owner's alone.
    if (auto role = requireRole(projectId.value(), caller, ProjectRole::Owner); !role.ok())
        return functionErrorResponse(role.error());

    auto removed = asServer(pool_, [&](pqxx::work& tx) -> Result<nlohmann::json> {
        // Archive rows are inserted without a project_id, so the first condition does not find
        // them; the second picks the named one, and only if the caller uploaded it. An archive
        // from another user stays in place without an error.
        const pqxx::result rows = tx.exec_params(
            "delete from app_private.storage_objects where project_id = $1::uuid "
            "or (kind = 'archive' and path = $2 and owner_id = $3::uuid) returning path",
            projectId.value(), archive, user.value());
        // The paths come from the deleted rows, not from the request, so just the files that had a
        // matching row are removed. The loop stops at the first failure and returns its error.
        for (const auto& row : rows)
            if (auto gone = store_.remove(row[0].as<std::string>()); !gone.ok()) return gone.error();
        // The count is of rows: three assets and one archive give 4, and a project with nothing
        // stored gives 0 and still succeeds.
        return nlohmann::json(rows.size());
    });
    if (!removed.ok()) return functionErrorResponse(removed.error());
    return json({{"success", true}, {"removed", removed.value()}});
}

ApiResponse StorageFunctions::uploadAsset(const FunctionRequest& request, const CallerIdentity& caller) {
    auto user = signedInUser(caller);
    if (!user.ok()) return functionErrorResponse(user.error());
    auto form = MultipartForm::parse(request.contentType, request.body);
    if (!form.ok()) return functionErrorResponse(form.error());
    // A missing field reads as empty text. The project and resource id checks refuse that, while
    // an empty kind becomes an asset.
    const auto fieldText = [&](const char* name) {
        const FormField* field = form.value().field(name);
        return field ? field->data : std::string();
    };
    auto projectId = projectIdOf(fieldText("projectId"));
    if (!projectId.ok()) return functionErrorResponse(projectId.error());
    auto resourceId = resourceIdOf(fieldText("resourceId"));
    if (!resourceId.ok()) return functionErrorResponse(resourceId.error());
    const ObjectKind kind = objectKindOf(fieldText("kind"));
    const FormField* file = form.value().field("file");
    if (!file) return functionErrorResponse({400, "MISSING_FILE", "the form has no file", {}});
    // Writing needs at least the editor role, whereas downloadAsset is content with viewer.
    if (auto role = requireRole(projectId.value(), caller, ProjectRole::Editor); !role.ok())
        return functionErrorResponse(role.error());
    if (file->data.size() > kMaxObjectBytes) return functionErrorResponse(tooLarge(kMaxObjectBytes));

    // The resource id must pass its check even for a thumbnail, whose path leaves it out.
    const std::string path = objectPath(projectId.value(), kind, resourceId.value());
    auto stored = asServer(pool_, [&](pqxx::work& tx) -> Result<nlohmann::json> {
        // Uploading to an existing path replaces the object, and the latest uploader becomes its
        // owner. Project and kind are not updated because the path already contains both, so a
        // conflicting row has the same ones.
        tx.exec_params("insert into app_private.storage_objects (path, owner_id, project_id, kind, size_bytes, "
                       "content_type, original_name) values ($1, $2::uuid, $3::uuid, $4, $5, $6, $7) "
                       "on conflict (path) do update set owner_id = excluded.owner_id, size_bytes = excluded.size_bytes, "
                       "content_type = excluded.content_type, original_name = excluded.original_name, updated_at = now()",
                       path, user.value(), projectId.value(), std::string(kindName(kind)),
                       static_cast<long long>(file->data.size()), storedContentType(file->contentType), resourceId.value());
        // The file is written after the row is in place, and a failed write is returned as the
        // result of the lambda, so the caller does not see success.
        if (auto written = store_.write(path, file->data); !written.ok()) return written.error();
        return nlohmann::json::object();
    });
    if (!stored.ok()) return functionErrorResponse(stored.error());
    return json({{"success", true}, {"path", path}, {"sizeBytes", file->data.size()}});
}

ApiResponse StorageFunctions::downloadAsset(const FunctionRequest& request, const CallerIdentity& caller) {
    auto user = signedInUser(caller);
    if (!user.ok()) return functionErrorResponse(user.error());
    auto arguments = jsonArguments(request.body);
    if (!arguments.ok()) return functionErrorResponse(arguments.error());
    auto projectId = projectIdOf(textArgument(arguments.value(), "projectId"));
    if (!projectId.ok()) return functionErrorResponse(projectId.error());
    auto resourceId = resourceIdOf(textArgument(arguments.value(), "resourceId"));
    if (!resourceId.ok()) return functionErrorResponse(resourceId.error());
    const ObjectKind kind = objectKindOf(textArgument(arguments.value(), "kind"));
    // The role is checked before the lookup, so someone without access gets the same refusal
    // whether or not the object exists.
    if (auto role = requireRole(projectId.value(), caller, ProjectRole::Viewer); !role.ok())
        return functionErrorResponse(role.error());

    const std::string path = objectPath(projectId.value(), kind, resourceId.value());
    // The metadata row decides whether an object exists: without one the answer is 404, and the
    // store is not asked. The row also supplies the content type, which uploadAsset brought into
    // plain form when it stored it.
    auto type = asServer(pool_, [&](pqxx::work& tx) -> Result<nlohmann::json> {
        const pqxx::result rows = tx.exec_params("select content_type from app_private.storage_objects where path = $1", path);
        if (rows.empty()) return ApiError{404, "NOT_FOUND", "Object not found", {}};
        return nlohmann::json(rows[0][0].as<std::string>());
    });
    if (!type.ok()) return functionErrorResponse(type.error());
    auto data = store_.read(path);
    if (!data.ok()) return functionErrorResponse(data.error());
    return bytes(std::move(data.value()), type.value().get<std::string>());
}

}  // namespace quorvane::backend
