-- Identity-provider sign-ins in progress. A flow starts at the provider page with the client's code
-- challenge and its return address; the page's one-time form token picks the account; the
-- one-time code sent back is exchanged, with the verifier behind the challenge, for a session.
-- Tokens and codes are kept only as hashes.
create table auth.flow_state (
  id uuid primary key default gen_random_uuid(),
  provider text not null,
  code_challenge text not null,
  redirect_to text not null,
  form_token_hash text unique,
  auth_code_hash text unique,
  user_id uuid references auth.users (id) on delete cascade,
  created_at timestamptz not null default now(),
  code_issued_at timestamptz
);
create index flow_state_created_at on auth.flow_state (created_at);
revoke all on auth.flow_state from public, anon, authenticated;
