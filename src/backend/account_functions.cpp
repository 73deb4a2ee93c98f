/*
 * Serves three calls of a signed-in user: adding a member to a project, scheduling the deletion of
 * the account, and exporting stored data as JSON. Each method first gets the user's id from the
 * caller, then checks the arguments it takes, and runs its SQL last, through asServer on the
 * shared pool. A refusal at one of these steps is returned at once in the edge functions' error
 * shape.
 */
#include "account_functions.h"

#include "storage_address.h"

namespace quorvane::backend {
namespace {

// Measured in bytes, unlike the limit below, which is in characters.
constexpr std::size_t kMaxIdentifierBytes = 320;
// The refusal text in deleteAccount spells out 300, so the two have to change together.
constexpr std::size_t kMaxReasonCharacters = 300;

// Cuts blanks at both ends and keeps those inside. For "  hi " the first kept index is 2 and the
// last is 3, so the length is 3 - 2 + 1 = 2. Text of blanks alone gives an empty string.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Counts the bytes that begin a UTF-8 character and skips continuation bytes, whose top two bits
// are 10. "é" is the bytes C3 A9: C3 masks to C0 and counts, A9 masks to 80 and does not, so the
// result is 1.
std::size_t characterCount(const std::string& utf8) {
    std::size_t count = 0;
    for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// An e-mail address, or a user name with or without its leading "@"s.
struct InviteTarget {
    // At most one of the two is filled, and neither when the identifier is nothing but "@"s. An
    // empty one switches off its half of the query in inviteMember.
    std::string email;
    std::string username;
};

InviteTarget inviteTarget(const std::string& identifier) {
    if (identifier.find('@') != std::string::npos && identifier.front() != '@') return {identifier, {}};
    std::string name = identifier.substr(identifier.find_first_not_of('@') == std::string::npos
                                             ? identifier.size()
                                             : identifier.find_first_not_of('@'));
    // The query compares user names exactly, so case is levelled here; for addresses the SQL does
    // it. The cast to unsigned char is needed because tolower is undefined for negative values,
    // which bytes above 127 can be.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return {{}, name};
}

}  // namespace

ApiResponse AccountFunctions::inviteMember(const FunctionRequest& request, const CallerIdentity& caller) {
    auto user = signedInUser(caller);
    if (!user.ok()) return functionErrorResponse(user.error());
    auto arguments = jsonArguments(request.body);
    if (!arguments.ok()) return functionErrorResponse(arguments.error());
    const std::string projectId = textArgument(arguments.value(), "projectId");
    // Checked before the text reaches the uuid cast in the query, so a malformed id is a 400 and
    // not a database error.
    if (!isCanonicalUuid(projectId)) return functionErrorResponse({400, "INVALID_PROJECT_ID", "projectId must be a project id", {}});
    const std::string identifier = trimmed(textArgument(arguments.value(), "identifier"));
    if (identifier.empty() || identifier.size() > kMaxIdentifierBytes)
        return functionErrorResponse({400, "INVALID_IDENTIFIER", "Please enter an email or @username", {}});
    // Any text other than "editor" becomes "viewer"; an unknown role is not refused.
    const std::string role = textArgument(arguments.value(), "role") == "editor" ? "editor" : "viewer";
    // A failed lookup and a role other than owner get the same 403.
    auto access = access_.roleOf(projectId, caller);
    if (!access.ok() || access.value() != ProjectRole::Owner)
        return functionErrorResponse({403, "FORBIDDEN", "Only the project's owner can invite members", {}});

    // One statement whether or not the account exists, and one answer: the caller learns nothing
    // about other people's accounts from an invitation.
    const InviteTarget target = inviteTarget(identifier);
    auto invited = asServer(pool_, [&](pqxx::work& tx) -> Result<nlohmann::json> {
        // Pairs the project with the account found by address or by name. Without a match no row
        // is inserted, and the same holds when the account is the project's owner. Someone who is
        // already a member keeps the present role, because the conflict clause does nothing.
        tx.exec_params(
            "insert into public.project_members (project_id, user_id, role) "
            "select p.id, t.id, $4 from public.projects p, ("
            "  select u.id from auth.users u where $2 <> '' and lower(u.email) = lower($2)"
            "  union all select f.id from public.profiles f where $3 <> '' and f.username = $3) t "
            "where p.id = $1::uuid and t.id <> p.user_id on conflict (project_id, user_id) do nothing",
            projectId, target.email, target.username, role);
        return nlohmann::json::object();
    });
    // Only a failure of the database work gets this far; an invitation that matched nobody goes on
    // to the success answer.
    if (!invited.ok()) return functionErrorResponse(invited.error());
    return {200, nlohmann::json{{"success", true}, {"message", "Invite request received"}}.dump(), {}};
}

ApiResponse AccountFunctions::deleteAccount(const FunctionRequest& request, const CallerIdentity& caller) {
    auto user = signedInUser(caller);
    if (!user.ok()) return functionErrorResponse(user.error());
    auto arguments = jsonArguments(request.body);
    if (!arguments.ok()) return functionErrorResponse(arguments.error());
    if (textArgument(arguments.value(), "action") != "schedule")
        return functionErrorResponse({400, "INVALID_ACTION", "action must be \"schedule\"", {}});
    const std::string reason = trimmed(textArgument(arguments.value(), "reason"));
    if (characterCount(reason) > kMaxReasonCharacters)
        return functionErrorResponse({400, "REASON_TOO_LONG", "The reason may be at most 300 characters", {}});

    // Insert and read-back share one transaction. A repeated request leaves the first row as it
    // is, with its reason and its date, and the select then returns that date again.
    auto scheduled = asServer(pool_, [&](pqxx::work& tx) -> Result<nlohmann::json> {
        // An empty reason is stored as null. delete_after is not given here, so its value comes
        // from the table's side.
        tx.exec_params("insert into app_private.account_deletions (user_id, reason) values ($1::uuid, nullif($2, '')) "
                       "on conflict (user_id) do nothing",
                       user.value(), reason);
        // exec_params1 throws unless exactly one row comes back; the insert above sees to it that
        // the user has a row.
        const pqxx::row row = tx.exec_params1(
            "select to_char(delete_after at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"') "
            "from app_private.account_deletions where user_id = $1::uuid",
            user.value());
        return nlohmann::json(row[0].as<std::string>());
    });
    if (!scheduled.ok()) return functionErrorResponse(scheduled.error());
    // The text is in UTC, and its first ten characters are the year, month and day, which is all
    // the message shows; deleteAfter carries the full time.
    const std::string when = scheduled.value().get<std::string>();
    const nlohmann::json body = {{"success", true},
                                 {"message", "Account deletion scheduled. Your account will be deleted on " + when.substr(0, 10) + "."},
                                 {"deleteAfter", when}};
    return {200, body.dump(), {}};
}

ApiResponse AccountFunctions::exportData(const FunctionRequest&, const CallerIdentity& caller) {
    auto user = signedInUser(caller);
    if (!user.ok()) return functionErrorResponse(user.error());
    // One statement builds the whole export, so its sections show the same state of the database.
    // jsonb_agg over no rows gives null, which coalesce turns into an empty list; a missing
    // profile or account_deletion stays null. Items and fonts are taken from projects the user
    // owns, chat messages from any project the user wrote in, and stored objects are described
    // without their contents.
    auto exported = asServer(pool_, [&](pqxx::work& tx) -> Result<nlohmann::json> {
        const pqxx::row row = tx.exec_params1(R"SQL(
select jsonb_build_object(
  'exported_at', now(),
  'account', (select jsonb_build_object('id', u.id, 'email', u.email, 'created_at', u.created_at,
                                        'last_sign_in_at', u.last_sign_in_at, 'user_metadata', u.raw_user_meta_data)
                from auth.users u where u.id = $1::uuid),
  'profile', (select to_jsonb(p) from public.profiles p where p.id = $1::uuid),
  'projects', coalesce((select jsonb_agg(to_jsonb(p) order by p.created_at, p.id)
                          from public.projects p where p.user_id = $1::uuid), '[]'),
  'memberships', coalesce((select jsonb_agg(jsonb_build_object('project_id', m.project_id, 'role', m.role,
                                                               'created_at', m.created_at) order by m.created_at)
                             from public.project_members m where m.user_id = $1::uuid), '[]'),
  'stored_objects', coalesce((select jsonb_agg(jsonb_build_object('path', o.path, 'kind', o.kind, 'project_id', o.project_id,
                                                                  'size_bytes', o.size_bytes, 'content_type', o.content_type,
                                                                  'original_name', o.original_name, 'updated_at', o.updated_at)
                                               order by o.path)
                                from app_private.storage_objects o where o.owner_id = $1::uuid), '[]'),
  'project_items', coalesce((select jsonb_agg(jsonb_build_object('project_id', i.project_id, 'item_id', i.item_id,
                                                                 'type', i.type, 'data', i.data, 'z_index', i.z_index,
                                                                 'updated_at', i.updated_at)
                                              order by i.project_id, i.z_index, i.id)
                               from public.project_items i join public.projects p on p.id = i.project_id
                              where p.user_id = $1::uuid), '[]'),
  'project_fonts', coalesce((select jsonb_agg(jsonb_build_object('project_id', f.project_id, 'font_family', f.font_family,
                                                                 'original_name', f.original_name,
                                                                 'storage_path', f.storage_path, 'created_at', f.created_at)
                                              order by f.project_id, f.created_at)
                               from public.project_fonts f join public.projects p on p.id = f.project_id
                              where p.user_id = $1::uuid), '[]'),
  'chat_messages', coalesce((select jsonb_agg(jsonb_build_object('project_id', m.project_id, 'message_text', m.message_text,
                                                                 'created_at', m.created_at)
                                              order by m.created_at, m.id)
                               from public.project_messages m where m.user_id = $1::uuid), '[]'),
  'account_deletion', (select jsonb_build_object('reason', d.reason, 'requested_at', d.requested_at,
                                                 'delete_after', d.delete_after)
                         from app_private.account_deletions d where d.user_id = $1::uuid))::text
)SQL",
                                              user.value());
        // The SQL casts its result to text, which is parsed here to fit the Result type asServer
        // returns.
        return nlohmann::json::parse(row[0].as<std::string>());
    });
    if (!exported.ok()) return functionErrorResponse(exported.error());
    return {200, exported.value().dump(), {}};
}

}  // namespace quorvane::backend
