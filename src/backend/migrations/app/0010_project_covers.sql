-- The live cover capture runs for whoever may edit an open project, so editors record a new cover
-- picture on the project's row; every other column stays the owner's to change.

create policy "covers are recorded by the project's editors" on public.projects
  for update to authenticated
  using (exists (select from public.get_user_project_access(id) a where a.access_level = 'editor'))
  with check (exists (select from public.get_user_project_access(id) a where a.access_level = 'editor'));

create function app_private.projects_keep_all_but_cover() returns trigger
language plpgsql set search_path = '' as $$
begin
  if auth.uid() is not null and old.user_id is distinct from auth.uid()
     and (to_jsonb(new) - '{cover_url,thumbnail_updated_at,updated_at,changed_at}'::text[])
         is distinct from (to_jsonb(old) - '{cover_url,thumbnail_updated_at,updated_at,changed_at}'::text[]) then
    raise exception 'only the owner changes a project beyond its cover picture' using errcode = '42501';
  end if;
  return new;
end
$$;
create trigger projects_keep_all_but_cover before update on public.projects
  for each row execute function app_private.projects_keep_all_but_cover();
