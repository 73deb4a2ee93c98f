-- Who is on a project, with the names others see, and the public projects a user follows.

-- The owner first (once, even when also listed as a member), then the members as they joined.
-- Shown only to the project's owner and members, as the member rows are.
create function public.list_project_members_with_profiles(p_project_id uuid)
returns table (user_id uuid, role text, username text, display_name text, avatar_url text)
language plpgsql stable security definer set search_path = '' as $$
begin
  if not public.is_project_insider(p_project_id) then
    raise exception 'access denied' using errcode = '42501';
  end if;
  return query
  select people.user_id, people.role, pr.username, pr.display_name, pr.avatar_url
    from (select p.user_id, 'owner'::text as role, 0 as rank, p.created_at as joined
            from public.projects p where p.id = p_project_id
          union all
          select m.user_id, m.role, 1, m.created_at
            from public.project_members m join public.projects p on p.id = m.project_id
           where m.project_id = p_project_id and m.user_id <> p.user_id) people
    left join public.profiles pr on pr.id = people.user_id
   order by people.rank, people.joined, people.user_id;
end
$$;

-- Stores the caller's followed public projects: nulls and repeats dropped (the first kept), at most
-- the first 200. Answers the list as stored.
create function public.set_followed_public_projects(p_project_ids uuid[]) returns uuid[]
language plpgsql security definer set search_path = '' as $$
declare
  kept uuid[];
begin
  select coalesce(array_agg(ids.id order by ids.first), '{}') into kept
    from (select e.id, min(e.n) as first from unnest(p_project_ids) with ordinality e(id, n)
           where e.id is not null group by e.id order by first limit 200) ids;
  update public.profiles set followed_public_project_ids = kept, updated_at = now() where id = auth.uid();
  if not found then
    raise exception 'PROFILE_NOT_FOUND' using errcode = 'P0002';
  end if;
  return kept;
end
$$;

-- The page writes the list itself when the procedure is not there.
grant update (followed_public_project_ids) on public.profiles to authenticated;

revoke execute on function public.list_project_members_with_profiles(uuid), public.set_followed_public_projects(uuid[])
  from public, anon;
grant execute on function public.list_project_members_with_profiles(uuid), public.set_followed_public_projects(uuid[])
  to authenticated;
