-- A live project's board, one row per item. Rows are written only through the procedures here:
-- each write carries the item's edit time (updated_at, the caller's own or the time it arrives),
-- and a write older than the stored one changes nothing, so a change queued offline and sent late
-- cannot undo a newer one. A deleted item leaves a marker for 30 days; a write made before the
-- deletion reached the server does not bring the item back.

-- Raises "access denied" unless the caller's level for the project is one of those given; a
-- project that does not exist is refused the same way.
create function public.require_project_access(p_project_id uuid, p_levels text[]) returns void
language plpgsql stable security definer set search_path = '' as $$
begin
  if not exists (select from public.get_user_project_access(p_project_id) a where a.access_level = any (p_levels)) then
    raise exception 'access denied' using errcode = '42501';
  end if;
end
$$;

create table public.project_items (
  id bigint generated always as identity primary key,
  project_id uuid not null references public.projects (id) on delete cascade,
  item_id text not null check (item_id <> ''),
  type text not null check (type <> ''),
  data jsonb not null default '{}',
  z_index integer not null default 0,
  updated_at timestamptz not null,                    -- the edit time writes are compared by
  last_modified_at timestamptz not null default now(),  -- when the server stored it
  created_at timestamptz not null default now(),
  unique (project_id, item_id)
);
create index project_items_read_order on public.project_items (project_id, z_index, id);
create index project_items_stored_at on public.project_items (project_id, last_modified_at);

create table public.project_item_deletions (
  project_id uuid not null references public.projects (id) on delete cascade,
  item_id text not null,
  deleted_at timestamptz not null,
  primary key (project_id, item_id)
);
create index project_item_deletions_age on public.project_item_deletions (project_id, deleted_at);

-- Row changes the project's version follows that the page's own columns do not show.
alter table public.projects add column changed_at timestamptz not null default now();

create function public.touch_project_changed_at() returns trigger
language plpgsql set search_path = '' as $$
begin
  new.changed_at := now();
  return new;
end
$$;
create trigger projects_touch_changed_at before update on public.projects
  for each row execute function public.touch_project_changed_at();

-- One writer at a time per item, so a deletion and a write of the same item cannot both miss
-- each other's effect.
create function public.lock_project_item(p_project_id uuid, p_item_id text) returns void
language sql volatile set search_path = '' as $$
  select pg_advisory_xact_lock(hashtextextended(p_project_id::text || '/' || p_item_id, 0))
$$;

-- Marks an item deleted now and forgets markers older than the while they are kept.
create function public.mark_project_item_deleted(p_project_id uuid, p_item_id text) returns void
language plpgsql security definer set search_path = '' as $$
begin
  insert into public.project_item_deletions (project_id, item_id, deleted_at) values (p_project_id, p_item_id, now())
  on conflict (project_id, item_id) do update set deleted_at = greatest(public.project_item_deletions.deleted_at, excluded.deleted_at);
  delete from public.project_item_deletions d
   where d.project_id = p_project_id and d.deleted_at < now() - interval '30 days';
end
$$;

-- Rows removed through the table (the page's stale-row cleanup) leave markers too; rows going
-- with their project do not.
create function public.mark_deleted_project_item() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if exists (select from public.projects p where p.id = old.project_id) then
    perform public.lock_project_item(old.project_id, old.item_id);
    perform public.mark_project_item_deleted(old.project_id, old.item_id);
  end if;
  return old;
end
$$;
create trigger project_items_mark_deleted after delete on public.project_items
  for each row execute function public.mark_deleted_project_item();

-- Writes one item unless what is stored, or its deletion, is newer; answers whether it wrote.
-- An edit time in the future counts as now, so no caller can pin an item against later writes.
create function public.store_project_item(p_project_id uuid, p_item_id text, p_type text, p_data jsonb,
                                          p_z_index integer, p_updated_at timestamptz) returns boolean
language plpgsql security definer set search_path = '' as $$
declare
  edited timestamptz := least(coalesce(p_updated_at, now()), now());
begin
  if coalesce(p_item_id, '') = '' then
    raise exception 'item_id is required' using errcode = '22023';
  end if;
  if coalesce(p_type, '') = '' then
    raise exception 'type is required' using errcode = '22023';
  end if;
  perform public.lock_project_item(p_project_id, p_item_id);
  if exists (select from public.project_item_deletions d
              where d.project_id = p_project_id and d.item_id = p_item_id and d.deleted_at >= edited) then
    return false;
  end if;
  insert into public.project_items as i (project_id, item_id, type, data, z_index, updated_at)
  values (p_project_id, p_item_id, p_type, coalesce(p_data, '{}'), coalesce(p_z_index, 0), edited)
  on conflict (project_id, item_id) do update
     set type = excluded.type, data = excluded.data, z_index = excluded.z_index,
         updated_at = excluded.updated_at, last_modified_at = now()
   where i.updated_at <= excluded.updated_at;
  if not found then
    return false;
  end if;
  delete from public.project_item_deletions d where d.project_id = p_project_id and d.item_id = p_item_id;
  return true;
end
$$;

create function public.get_server_time() returns timestamptz
language sql stable set search_path = '' as $$
  select now()
$$;

-- Answers the item as stored after the call (the newer one when this write was older), or
-- nothing when the item was deleted after this edit.
create function public.upsert_project_item(p_project_id uuid, p_item_id text, p_type text, p_data jsonb,
                                           p_z_index integer default 0, p_updated_at timestamptz default null)
returns public.project_items
language plpgsql security definer set search_path = '' as $$
declare
  stored public.project_items;
begin
  perform public.require_project_access(p_project_id, array['owner', 'editor']);
  perform public.store_project_item(p_project_id, p_item_id, p_type, p_data, p_z_index, p_updated_at);
  select * into stored from public.project_items i where i.project_id = p_project_id and i.item_id = p_item_id;
  if not found then
    return null;
  end if;
  return stored;
end
$$;

-- p_items: [{item_id, type, data, z_index, updated_at?}], written in order (a later entry for the
-- same item wins over an earlier one of the same time); an entry without an id or a type refuses
-- the whole batch. Answers how many were written.
create function public.batch_upsert_items(p_project_id uuid, p_items jsonb) returns integer
language plpgsql security definer set search_path = '' as $$
declare
  entry record;
  written integer := 0;
begin
  perform public.require_project_access(p_project_id, array['owner', 'editor']);
  -- Taken in one order by every batch, so two batches of the same items cannot wait on each other.
  for entry in select distinct hashtextextended(p_project_id::text || '/' || (e ->> 'item_id'), 0) as key
                 from jsonb_array_elements(p_items) e order by 1 loop
    perform pg_advisory_xact_lock(entry.key);
  end loop;
  for entry in select e.value from jsonb_array_elements(p_items) with ordinality e order by e.ordinality loop
    if public.store_project_item(p_project_id, entry.value ->> 'item_id', entry.value ->> 'type',
                                 case when jsonb_typeof(entry.value -> 'data') = 'null' then null else entry.value -> 'data' end,
                                 (entry.value ->> 'z_index')::integer, (entry.value ->> 'updated_at')::timestamptz) then
      written := written + 1;
    end if;
  end loop;
  return written;
end
$$;

-- Deletes always apply, whatever the item's edit time, as they do between clients; answers
-- whether a row was there.
create function public.delete_project_item(p_project_id uuid, p_item_id text) returns boolean
language plpgsql security definer set search_path = '' as $$
begin
  perform public.require_project_access(p_project_id, array['owner', 'editor']);
  perform public.lock_project_item(p_project_id, p_item_id);
  delete from public.project_items i where i.project_id = p_project_id and i.item_id = p_item_id;
  if found then
    return true;
  end if;
  -- Deleted before its first write arrived: the marker still keeps that write out.
  perform public.mark_project_item_deleted(p_project_id, p_item_id);
  return false;
end
$$;

-- A number that changes whenever the project's row or board does (microseconds since the epoch of
-- the latest change), for the viewers' cache.
create function public.get_project_version(p_project_id uuid) returns table (version bigint)
language plpgsql stable security definer set search_path = '' as $$
begin
  perform public.require_project_access(p_project_id, array['owner', 'editor', 'viewer']);
  return query
  select (extract(epoch from greatest(
            p.changed_at,
            (select max(i.last_modified_at) from public.project_items i where i.project_id = p.id),
            (select max(d.deleted_at) from public.project_item_deletions d where d.project_id = p.id))) * 1000000)::bigint
    from public.projects p where p.id = p_project_id;
end
$$;

alter table public.project_items enable row level security;
alter table public.project_item_deletions enable row level security;

create policy "items are read by whoever has access" on public.project_items
  for select to authenticated using (exists (select from public.get_user_project_access(project_id)));
create policy "items are removed by owners and editors" on public.project_items
  for delete to authenticated
  using (exists (select from public.get_user_project_access(project_id) a where a.access_level in ('owner', 'editor')));

revoke all on public.project_items, public.project_item_deletions from public, anon, authenticated;
grant select, delete on public.project_items to authenticated;

revoke execute on function public.require_project_access(uuid, text[]), public.touch_project_changed_at(),
  public.lock_project_item(uuid, text), public.mark_project_item_deleted(uuid, text), public.mark_deleted_project_item(),
  public.store_project_item(uuid, text, text, jsonb, integer, timestamptz)
  from public, anon, authenticated;
revoke execute on function public.get_server_time(), public.upsert_project_item(uuid, text, text, jsonb, integer, timestamptz),
  public.batch_upsert_items(uuid, jsonb), public.delete_project_item(uuid, text), public.get_project_version(uuid)
  from public, anon;
grant execute on function public.get_server_time(), public.upsert_project_item(uuid, text, text, jsonb, integer, timestamptz),
  public.batch_upsert_items(uuid, jsonb), public.delete_project_item(uuid, text), public.get_project_version(uuid)
  to authenticated;
