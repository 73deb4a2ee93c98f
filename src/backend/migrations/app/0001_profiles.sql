-- One profile per account: the name and picture others see, the unique @username and whether the
-- account is public. Users read and edit only their own row; the username, the visibility and the
-- computed fields change only through the procedures below.

create table public.profiles (
  id uuid primary key references auth.users (id) on delete cascade,
  display_name text,
  avatar_url text,
  avatar_updated_at timestamptz,
  username text unique check (username ~ '^[a-z0-9_]{3,20}$'),
  username_changed_at timestamptz,
  account_visibility text not null default 'public' check (account_visibility in ('public', 'private')),
  followed_public_project_ids uuid[] not null default '{}' check (cardinality(followed_public_project_ids) <= 200),
  storage_used_bytes bigint not null default 0,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

alter table public.profiles enable row level security;

create policy "profiles are read by their owner" on public.profiles
  for select to authenticated using (id = auth.uid());
create policy "profiles are updated by their owner" on public.profiles
  for update to authenticated using (id = auth.uid()) with check (id = auth.uid());

revoke all on public.profiles from public, anon, authenticated;
grant select on public.profiles to authenticated;
grant update (display_name, avatar_url, avatar_updated_at) on public.profiles to authenticated;

-- Every new account gets its row, named from the identity provider or the e-mail.
create function public.create_profile_for_new_user() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  insert into public.profiles (id, display_name, avatar_url)
  values (new.id,
          coalesce(nullif(new.raw_user_meta_data ->> 'full_name', ''), split_part(new.email, '@', 1)),
          nullif(new.raw_user_meta_data ->> 'avatar_url', ''));
  return new;
end
$$;
revoke execute on function public.create_profile_for_new_user() from public, anon, authenticated;

create trigger create_profile_after_sign_up after insert on auth.users
  for each row execute function public.create_profile_for_new_user();

create function public.update_username(p_username text)
returns table (username text, next_change_at timestamptz)
language plpgsql security definer set search_path = '' as $$
declare
  caller uuid := auth.uid();
  wanted text := nullif(p_username, '');
  current_name text;
  changed_at timestamptz;
begin
  if wanted is not null and wanted !~ '^[a-z0-9_]{3,20}$' then
    raise exception 'USERNAME_INVALID_FORMAT' using errcode = '22023';
  end if;
  if wanted = any (array['admin', 'administrator', 'root', 'system', 'support', 'help', 'moderator', 'staff',
                         'official', 'quorvane', 'null', 'undefined', 'anonymous', 'everyone']) then
    raise exception 'USERNAME_BLOCKED' using errcode = '22023';
  end if;

  select p.username, p.username_changed_at into current_name, changed_at
    from public.profiles p where p.id = caller for update;
  if not found then
    raise exception 'PROFILE_NOT_FOUND' using errcode = 'P0002';
  end if;

  -- Saving the same name again is no change, so it neither waits for nor starts the cooldown.
  if current_name is not distinct from wanted then
    return query select current_name, changed_at + interval '7 days';
    return;
  end if;
  if changed_at is not null and changed_at > now() - interval '7 days' then
    raise exception 'USERNAME_COOLDOWN_ACTIVE' using errcode = 'P0001';
  end if;

  update public.profiles p set username = wanted, username_changed_at = now(), updated_at = now()
    where p.id = caller;
  return query select wanted, now() + interval '7 days';
end
$$;

create function public.set_account_visibility(p_visibility text) returns void
language plpgsql security definer set search_path = '' as $$
begin
  -- The column's own rule refuses anything but public and private.
  update public.profiles set account_visibility = p_visibility, updated_at = now() where id = auth.uid();
end
$$;

revoke execute on function public.update_username(text), public.set_account_visibility(text) from public, anon;
grant execute on function public.update_username(text), public.set_account_visibility(text) to authenticated;
