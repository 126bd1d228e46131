# Sourced by the benchmarks that compare against nginx: one configuration
# (bench/nginx.conf) and one way to start it and wait for it.

nginx_conf="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/nginx.conf"

# nginx_start PREFIX PORT ROOT: serves ROOT on 127.0.0.1:PORT in the
# foreground, its configuration, logs and temporary files in PREFIX; sets
# nginx_pid. Run as root, its worker reads the files as nobody.
nginx_start() {
  local prefix="$1" port="$2" root="$3" user_line=""
  if [ "$(id -u)" -eq 0 ]; then user_line="user nobody nogroup;"; fi
  mkdir -p "$prefix"
  sed -e "s|@PREFIX@|$prefix|g" -e "s|@PORT@|$port|g" -e "s|@ROOT@|$root|g" \
    -e "s|@USER@|$user_line|" "$nginx_conf" >"$prefix/nginx.conf"
  nginx -p "$prefix/" -c "$prefix/nginx.conf" -e "$prefix/error.log" &
  nginx_pid=$!
}

# nginx_wait PREFIX URL: returns once URL answers; fails, showing nginx's
# error log, when nginx ended or did not answer within ten seconds.
nginx_wait() {
  local prefix="$1" url="$2" i
  for ((i = 0; ; i++)); do
    if curl -s -o /dev/null -r 0-0 "$url"; then return 0; fi
    if [ "$i" -ge 100 ] || ! kill -0 "$nginx_pid" 2>/dev/null; then
      echo "nginx did not start:" >&2
      cat "$prefix/error.log" >&2
      return 1
    fi
    sleep 0.1
  done
}
