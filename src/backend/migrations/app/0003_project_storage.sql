-- What the storage folder holds: one row per stored object (project archives, and each project's
-- assets, cover picture and fonts) with its owner, size and type. The rows live outside the
-- schema the client reaches; only the server's edge functions write them, after asking
-- get_user_project_access whether the caller may.

create schema if not exists app_private;
revoke all on schema app_private from public, anon, authenticated;
grant usage on schema app_private to service_role;

create table app_private.storage_objects (
  path text primary key,
  owner_id uuid not null references auth.users (id) on delete cascade,
  -- null for an archive: it is uploaded before its project row exists and named there by storage_path
  project_id uuid references public.projects (id) on delete cascade,
  kind text not null check (kind in ('archive', 'asset', 'thumbnail', 'font')),
  size_bytes bigint not null check (size_bytes >= 0),
  content_type text not null default 'application/octet-stream',
  original_name text,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  check ((kind = 'archive') = (project_id is null))
);
create index storage_objects_project_id on app_private.storage_objects (project_id);
create index storage_objects_owner_id on app_private.storage_objects (owner_id);

revoke all on app_private.storage_objects from public, anon, authenticated;
grant select, insert, update, delete on app_private.storage_objects to service_role;

-- The bytes the caller's own projects take: each one's current archive and its stored objects,
-- whoever uploaded them. Stored in the caller's profile and answered. Another user's total is
-- never computed: the caller may only ask for its own.
create function public.calculate_user_storage(target_user_id uuid) returns bigint
language plpgsql security definer set search_path = '' as $$
declare
  caller uuid := auth.uid();
  total bigint;
begin
  if caller is null or target_user_id is distinct from caller then
    raise exception 'storage totals are only given for the signed-in user' using errcode = '42501';
  end if;
  select coalesce(sum(o.size_bytes), 0) into total
    from app_private.storage_objects o
   where o.project_id in (select p.id from public.projects p where p.user_id = caller)
      or (o.kind = 'archive' and o.owner_id = caller
          and o.path in (select p.storage_path from public.projects p where p.user_id = caller));
  update public.profiles set storage_used_bytes = total where id = caller;
  return total;
end
$$;

revoke execute on function public.calculate_user_storage(uuid) from public, anon;
grant execute on function public.calculate_user_storage(uuid) to authenticated;
