-- Cloud projects and their members. The owner is the project row's user; members are viewers or
-- editors. Who may do what with a project is answered in one place, get_user_project_access, which
-- the row rules, the page and the realtime channel's join all ask.

create table public.projects (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  name text not null default 'Untitled',
  storage_path text unique,
  size_bytes bigint not null default 0,
  last_modified_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  created_at timestamptz not null default now(),
  visibility text not null default 'private' check (visibility in ('private', 'team', 'public')),
  sync_mode text not null default 'simple' check (sync_mode in ('simple', 'collaborative')),
  allow_public_edits boolean not null default false,
  cover_url text,
  thumbnail_updated_at timestamptz
);
create index projects_user_id on public.projects (user_id);

create table public.project_members (
  project_id uuid not null references public.projects (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  role text not null default 'viewer' check (role in ('viewer', 'editor')),
  created_at timestamptz not null default now(),
  primary key (project_id, user_id)
);
create index project_members_user_id on public.project_members (user_id);

-- The caller's level for one project: "owner", "editor", "viewer", or no row. A signed-in caller
-- may view a public project, and edit it while its owner allows public edits. Runs as its
-- definer so the row rules below can ask it without asking themselves again.
create function public.get_user_project_access(p_project_id uuid)
returns table (access_level text)
language sql stable security definer set search_path = '' as $$
  select case
           when p.user_id = auth.uid() then 'owner'
           when m.role is not null then m.role
           when p.visibility = 'public' and p.allow_public_edits then 'editor'
           else 'viewer'
         end
    from public.projects p
    left join public.project_members m on m.project_id = p.id and m.user_id = auth.uid()
   where p.id = p_project_id
     and auth.uid() is not null
     and (p.user_id = auth.uid() or m.role is not null or p.visibility = 'public')
$$;

-- Owners and members, the people a project's member list is shown to.
create function public.is_project_insider(p_project_id uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (select from public.projects p where p.id = p_project_id and p.user_id = auth.uid())
      or exists (select from public.project_members m where m.project_id = p_project_id and m.user_id = auth.uid())
$$;

alter table public.projects enable row level security;
alter table public.project_members enable row level security;

create policy "projects are read by whoever has access" on public.projects
  -- The owner is read off the row itself, so a row just written can be answered in the same request.
  for select to authenticated using (user_id = auth.uid() or exists (select from public.get_user_project_access(id)));
create policy "projects are created by their owner" on public.projects
  for insert to authenticated with check (user_id = auth.uid());
create policy "projects are changed by their owner" on public.projects
  for update to authenticated using (user_id = auth.uid()) with check (user_id = auth.uid());
create policy "projects are deleted by their owner" on public.projects
  for delete to authenticated using (user_id = auth.uid());

create policy "members are seen by the project's owner and members" on public.project_members
  for select to authenticated using (public.is_project_insider(project_id));
create policy "members' roles are changed by the owner" on public.project_members
  for update to authenticated
  using (exists (select from public.get_user_project_access(project_id) a where a.access_level = 'owner'))
  with check (exists (select from public.get_user_project_access(project_id) a where a.access_level = 'owner'));
create policy "members are removed by the owner" on public.project_members
  for delete to authenticated
  using (exists (select from public.get_user_project_access(project_id) a where a.access_level = 'owner'));

revoke all on public.projects, public.project_members from public, anon, authenticated;
grant select, delete on public.projects to authenticated;
grant insert (id, user_id, name, storage_path, size_bytes, last_modified_at, visibility, sync_mode, allow_public_edits)
  on public.projects to authenticated;
grant update (user_id, name, storage_path, size_bytes, last_modified_at, updated_at, visibility, sync_mode,
              allow_public_edits, cover_url, thumbnail_updated_at)
  on public.projects to authenticated;
grant select, delete on public.project_members to authenticated;
grant update (role) on public.project_members to authenticated;

revoke execute on function public.get_user_project_access(uuid), public.is_project_insider(uuid) from public, anon;
grant execute on function public.get_user_project_access(uuid), public.is_project_insider(uuid) to authenticated;
