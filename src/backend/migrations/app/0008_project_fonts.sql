-- The font files a cloud project carries: what each is called and where its bytes are stored
-- ("<project id>/fonts/<resource id>"). The bytes themselves go through the storage functions.
-- Everyone who can open the project lists them; owners and editors add and remove them.

create table public.project_fonts (
  id uuid primary key default gen_random_uuid(),
  project_id uuid not null references public.projects (id) on delete cascade,
  storage_path text not null,
  font_family text not null check (char_length(font_family) between 1 and 80),
  original_name text not null default '' check (char_length(original_name) <= 255),
  mime_type text not null,
  file_size_bytes bigint not null check (file_size_bytes between 1 and 10485760),
  uploaded_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  unique (project_id, storage_path)
);

alter table public.project_fonts enable row level security;
revoke all on public.project_fonts from public, anon, authenticated;

create function public.list_project_fonts(p_project_id uuid)
returns table (id uuid, storage_path text, font_family text, original_name text, mime_type text,
               file_size_bytes bigint, created_at timestamptz)
language plpgsql stable security definer set search_path = '' as $$
begin
  perform public.require_project_access(p_project_id, array['owner', 'editor', 'viewer']);
  return query
  select f.id, f.storage_path, f.font_family, f.original_name, f.mime_type, f.file_size_bytes, f.created_at
    from public.project_fonts f where f.project_id = p_project_id order by f.created_at, f.id;
end
$$;

-- Registering a path again replaces what was said about it.
create function public.register_project_font(p_project_id uuid, p_storage_path text, p_font_family text,
                                             p_original_name text default '', p_mime_type text default 'font/ttf',
                                             p_file_size_bytes bigint default null)
returns table (id uuid, storage_path text, font_family text, original_name text, mime_type text,
               file_size_bytes bigint, created_at timestamptz)
language plpgsql security definer set search_path = '' as $$
declare
  family text := btrim(regexp_replace(coalesce(p_font_family, ''), '\s+', ' ', 'g'));
  file_name text := coalesce(p_original_name, '');
  mime text := lower(btrim(coalesce(p_mime_type, '')));
  resource text;
begin
  perform public.require_project_access(p_project_id, array['owner', 'editor']);
  resource := substring(coalesce(p_storage_path, '') from '^' || p_project_id::text || '/fonts/([A-Za-z0-9._-]+)$');
  if resource is null or resource in ('.', '..') then
    raise exception 'storage path must be %/fonts/<file id>', p_project_id using errcode = '22023';
  end if;
  if char_length(family) not between 1 and 80 then
    raise exception 'font family must be 1 to 80 characters' using errcode = '22023';
  end if;
  if p_file_size_bytes is null or p_file_size_bytes not between 1 and 10485760 then
    raise exception 'font files are 1 byte to 10 MB' using errcode = '22023';
  end if;
  if mime not in ('font/woff2', 'font/ttf', 'font/otf', 'font/sfnt', 'application/font-woff2', 'application/x-font-ttf',
                  'application/x-font-truetype', 'application/x-font-opentype', 'application/octet-stream')
     and lower(file_name) !~ '\.(woff2|ttf|otf)$' then
    raise exception 'only WOFF2, TTF and OTF fonts are accepted' using errcode = '22023';
  end if;
  return query
  insert into public.project_fonts as f (project_id, storage_path, font_family, original_name, mime_type, file_size_bytes, uploaded_by)
  values (p_project_id, p_storage_path, family, left(file_name, 255), mime, p_file_size_bytes, auth.uid())
  on conflict on constraint project_fonts_project_id_storage_path_key do update
     set font_family = excluded.font_family, original_name = excluded.original_name, mime_type = excluded.mime_type,
         file_size_bytes = excluded.file_size_bytes, uploaded_by = excluded.uploaded_by
  returning f.id, f.storage_path, f.font_family, f.original_name, f.mime_type, f.file_size_bytes, f.created_at;
end
$$;

create function public.remove_project_font(p_font_id uuid) returns void
language plpgsql security definer set search_path = '' as $$
declare
  project uuid;
begin
  select f.project_id into project from public.project_fonts f where f.id = p_font_id;
  if not found then
    raise exception 'font not found' using errcode = 'P0002';
  end if;
  perform public.require_project_access(project, array['owner', 'editor']);
  delete from public.project_fonts f where f.id = p_font_id;
end
$$;

revoke execute on function public.list_project_fonts(uuid),
  public.register_project_font(uuid, text, text, text, text, bigint), public.remove_project_font(uuid) from public, anon;
grant execute on function public.list_project_fonts(uuid),
  public.register_project_font(uuid, text, text, text, text, bigint), public.remove_project_font(uuid) to authenticated;
