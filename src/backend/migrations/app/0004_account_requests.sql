-- Accounts whose owners asked for deletion: when they asked, why, and when the grace period ends.
-- Written by the delete-account edge function only; asking again keeps the first request.

create table app_private.account_deletions (
  user_id uuid primary key references auth.users (id) on delete cascade,
  reason text,
  requested_at timestamptz not null default now(),
  delete_after timestamptz not null default now() + interval '14 days'
);

revoke all on app_private.account_deletions from public, anon, authenticated;
grant select, insert, update, delete on app_private.account_deletions to service_role;
