# The local cloud backend for ./run.sh: a PostgreSQL cluster in the user's data folder (made on first
# use, reached by its Unix socket only) and quorvane-backend on a free loopback port over it.
# Sourced by run.sh: local_cloud_up exports QUORVANE_CLOUD_URL and QUORVANE_CLOUD_ANON_KEY for the
# program it starts; local_cloud_stop stops what local_cloud_up started. One ./run.sh at a time runs
# the backend, holding a lock on file descriptor 9, which nothing it starts may inherit.

cloud_dir="${XDG_DATA_HOME:-$HOME/.local/share}/com.quorvane.canvas/cloud"
cloud_db="$cloud_dir/db"
cloud_server="$cloud_dir/server"
cloud_pg_bin=""
cloud_backend_pid=""
cloud_cluster_started=false
# Where the identity provider may send a sign-in back: the program's callback link, the sign-in
# relay page the backend serves itself (a path: on the backend's own origin, whose port it picks),
# and the page's origin when it is served to a browser (set by run.sh).
cloud_redirect_urls="quorvane://auth/callback,/support/host-oauth-callback.html"

# PostgreSQL refuses to run as root: there the cluster belongs to the postgres account.
cloud_owner=()
[[ $EUID -eq 0 ]] && cloud_owner=(runuser -u postgres --)
cloud_as_owner() { "${cloud_owner[@]}" "$@"; }

# As root, the postgres account must be able to pass through the folders above the cluster; only
# that account is given the right to, on the folders that refuse it.
cloud_grant_postgres_passage() {
  local folder="$cloud_dir"
  while [[ "$folder" != / ]]; do
    if ! runuser -u postgres -- test -x "$folder"; then setfacl -m u:postgres:x "$folder"; fi
    folder="$(dirname "$folder")"
  done
}

cloud_create_cluster() {
  echo "Creating the local cloud database in $cloud_db"
  mkdir -p "$cloud_db"
  chmod 700 "$cloud_db"
  [[ $EUID -eq 0 ]] && chown postgres:postgres "$cloud_db"
  # Trust is safe here: the only way in is the socket, in a folder only the cluster's owner can open.
  cloud_as_owner "$cloud_pg_bin/initdb" -D "$cloud_db" -A trust -U postgres -E UTF8 >"$cloud_dir/initdb.log" 2>&1 || {
    cat "$cloud_dir/initdb.log" >&2
    rm -rf "$cloud_db"
    return 1
  }
}

local_cloud_start() {
  cloud_pg_bin="$(printf '%s\n' /usr/lib/postgresql/*/bin | sort -V | tail -n 1)"
  if [[ ! -x "$cloud_pg_bin/pg_ctl" ]]; then
    echo "PostgreSQL is not installed (run ./run.sh without --no-build once)." >&2
    return 1
  fi
  mkdir -p "$cloud_dir" "$cloud_server"
  chmod 700 "$cloud_server"
  [[ $EUID -eq 0 ]] && cloud_grant_postgres_passage
  [[ -f "$cloud_db/PG_VERSION" ]] || cloud_create_cluster

  # In a session of its own, so that Ctrl-C reaches the program and not the database under it.
  if ! cloud_as_owner "$cloud_pg_bin/pg_ctl" -D "$cloud_db" status >/dev/null 2>&1; then
    setsid -w "${cloud_owner[@]}" "$cloud_pg_bin/pg_ctl" -D "$cloud_db" -l "$cloud_db/server.log" -w -s \
      -o "-k '$cloud_db' -c listen_addresses= -c unix_socket_permissions=0700" start 9>&- || {
      tail -n 20 "$cloud_db/server.log" >&2
      return 1
    }
  fi
  cloud_cluster_started=true

  build/quorvane-backend --database "host=$cloud_db dbname=postgres user=postgres" --data-dir "$cloud_server" \
    --redirect-urls "$cloud_redirect_urls" --port 0 >"$cloud_dir/backend.out" 2>"$cloud_dir/backend.log" 9>&- &
  cloud_backend_pid=$!
  local waited=0 address="" key=""
  while [[ -z "$key" ]]; do
    if ! kill -0 "$cloud_backend_pid" 2>/dev/null; then
      cloud_backend_pid=""
      echo "The local cloud backend did not start:" >&2
      tail -n 20 "$cloud_dir/backend.log" >&2
      return 1
    fi
    if ((waited >= 300)); then
      echo "The local cloud backend did not answer within 30 s; see $cloud_dir/backend.log" >&2
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
    address="$(sed -n 's/^quorvane-backend listening on \(http:[^ ]*\)$/\1/p' "$cloud_dir/backend.out")"
    [[ -n "$address" ]] && key="$(sed -n 's/^anon key: //p' "$cloud_dir/backend.out")"
  done
  printf '%s\n' "$address" >"$cloud_server/address"
  export QUORVANE_CLOUD_URL="$address" QUORVANE_CLOUD_ANON_KEY="$key"
  echo "Local cloud backend at $address"
}

# Another ./run.sh runs the backend: its address and key are used as they are, and left running.
local_cloud_join() {
  if [[ -f "$cloud_server/address" && -f "$cloud_server/anon-key" ]]; then
    export QUORVANE_CLOUD_URL="$(<"$cloud_server/address")" QUORVANE_CLOUD_ANON_KEY="$(<"$cloud_server/anon-key")"
  fi
}

local_cloud_up() {
  mkdir -p "$cloud_dir"
  exec 9>"$cloud_dir/run.lock"
  if flock -n 9; then local_cloud_start; else local_cloud_join; fi
}

local_cloud_stop() {
  if [[ -n "$cloud_backend_pid" ]]; then
    kill "$cloud_backend_pid" 2>/dev/null || true
    wait "$cloud_backend_pid" 2>/dev/null || true
    cloud_backend_pid=""
    rm -f "$cloud_server/address"
  fi
  if $cloud_cluster_started; then
    local postmaster
    postmaster="$(head -n 1 "$cloud_db/postmaster.pid" 2>/dev/null || true)"
    cloud_as_owner "$cloud_pg_bin/pg_ctl" -D "$cloud_db" -m fast -w -s stop >/dev/null 2>&1 || true
    # pg_ctl returns once the lock file is gone, a moment before the server process itself ends.
    [[ "$postmaster" =~ ^[0-9]+$ ]] && cloud_wait_until_ended "$postmaster"
    cloud_cluster_started=false
  fi
}

cloud_wait_until_ended() {
  local tries=0
  while ((tries < 200)) && [[ -e "/proc/$1" ]] && ! grep -q ') Z ' "/proc/$1/stat" 2>/dev/null; do
    sleep 0.05
    tries=$((tries + 1))
  done
}
