-- A project's chat. Everyone who can open the project reads and posts; a message is deleted by its
-- author or the project's owner. Messages are reached only through the procedures below.

create table public.project_messages (
  id uuid primary key default gen_random_uuid(),
  project_id uuid not null references public.projects (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  message_text text not null check (char_length(message_text) between 1 and 2000),
  created_at timestamptz not null default clock_timestamp()
);
create index project_messages_newest on public.project_messages (project_id, created_at desc, id desc);
create index project_messages_by_author on public.project_messages (user_id, project_id, created_at);

alter table public.project_messages enable row level security;
revoke all on public.project_messages from public, anon, authenticated;

-- Newest first: at most p_limit (1 to 100) messages, those older than p_before when given, each with
-- its author's names.
create function public.list_project_messages(p_project_id uuid, p_limit integer default 100, p_before timestamptz default null)
returns table (id uuid, user_id uuid, display_name text, username text, avatar_url text, message_text text,
               created_at timestamptz)
language plpgsql stable security definer set search_path = '' as $$
begin
  perform public.require_project_access(p_project_id, array['owner', 'editor', 'viewer']);
  return query
  select m.id, m.user_id, pr.display_name, pr.username, pr.avatar_url, m.message_text, m.created_at
    from public.project_messages m
    left join public.profiles pr on pr.id = m.user_id
   where m.project_id = p_project_id and (p_before is null or m.created_at < p_before)
   order by m.created_at desc, m.id desc
   limit least(greatest(coalesce(p_limit, 100), 1), 100);
end
$$;

-- At most 3 messages from one author in one project every 10 seconds.
create function public.insert_project_message(p_project_id uuid, p_message_text text)
returns table (id uuid, user_id uuid, display_name text, username text, avatar_url text, message_text text,
               created_at timestamptz)
language plpgsql security definer set search_path = '' as $$
declare
  body text := btrim(coalesce(p_message_text, ''));
  posted public.project_messages;
begin
  perform public.require_project_access(p_project_id, array['owner', 'editor', 'viewer']);
  if char_length(body) not between 1 and 2000 then
    raise exception 'message must be 1 to 2000 characters' using errcode = '22023';
  end if;
  -- One author's posts to one project are counted one at a time.
  perform pg_advisory_xact_lock(hashtextextended('chat/' || p_project_id::text || '/' || auth.uid()::text, 0));
  if (select count(*) from public.project_messages m
       where m.project_id = p_project_id and m.user_id = auth.uid()
         and m.created_at > clock_timestamp() - interval '10 seconds') >= 3 then
    raise exception 'rate limit: at most 3 messages every 10 seconds' using errcode = 'P0001';
  end if;
  insert into public.project_messages (project_id, user_id, message_text)
  values (p_project_id, auth.uid(), body) returning * into posted;
  return query
  select posted.id, posted.user_id, pr.display_name, pr.username, pr.avatar_url, posted.message_text, posted.created_at
    from (select) one left join public.profiles pr on pr.id = posted.user_id;
end
$$;

create function public.delete_project_message(p_message_id uuid) returns void
language plpgsql security definer set search_path = '' as $$
declare
  author uuid;
  project_owner uuid;
begin
  select m.user_id, p.user_id into author, project_owner
    from public.project_messages m join public.projects p on p.id = m.project_id where m.id = p_message_id;
  if not found then
    raise exception 'message not found' using errcode = 'P0002';
  end if;
  if auth.uid() is null or auth.uid() not in (author, project_owner) then
    raise exception 'access denied' using errcode = '42501';
  end if;
  delete from public.project_messages m where m.id = p_message_id;
end
$$;

revoke execute on function public.list_project_messages(uuid, integer, timestamptz),
  public.insert_project_message(uuid, text), public.delete_project_message(uuid) from public, anon;
grant execute on function public.list_project_messages(uuid, integer, timestamptz),
  public.insert_project_message(uuid, text), public.delete_project_message(uuid) to authenticated;
