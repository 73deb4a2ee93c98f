-- Announces every change that can change who may do what in a project, on the notification
-- channel "project_access" with the project's id, whichever way the change is made (the tables,
-- a procedure, a cascade). Listeners (the realtime channels) ask again for the roles they hold.
-- Notifications go out at commit and are merged within a transaction, so a batch is one notice.

create function public.announce_project_access_change() returns trigger
language plpgsql set search_path = '' as $$
begin
  if tg_op = 'DELETE' then
    perform pg_notify('project_access', (to_jsonb(old) ->> tg_argv[0]));
  else
    perform pg_notify('project_access', (to_jsonb(new) ->> tg_argv[0]));
  end if;
  return null;
end
$$;

create trigger project_members_announce_access after insert or update or delete on public.project_members
  for each row execute function public.announce_project_access_change('project_id');

-- Only the columns access depends on, so item writes and renames stay quiet.
create trigger projects_announce_access_update after update on public.projects
  for each row
  when (old.user_id is distinct from new.user_id
        or old.visibility is distinct from new.visibility
        or old.allow_public_edits is distinct from new.allow_public_edits)
  execute function public.announce_project_access_change('id');

create trigger projects_announce_access_delete after delete on public.projects
  for each row execute function public.announce_project_access_change('id');
