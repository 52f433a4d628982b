#!/usr/bin/env bash
# The Debian package: built twice from this build (the second time with a
# higher version), its contents checked with dpkg-deb (files, modes, control
# fields, maintainer scripts), its systemd unit verified, then installed with
# dpkg into a throwaway root: the maintainer scripts run (user, folder,
# enabling), the installed server is started from there with the environment
# of its unit, reached over https on 127.0.0.1, stopped with SIGTERM (stores
# on disk, status 0), updated to the second package (same data, same sealing
# key, same network key), removed (data kept), purged (data gone). When
# strace is there, the first run is traced: its system calls must pass the
# unit's SystemCallFilter and the files it writes must lie in the unit's
# writable folder.
#
# Nothing reaches the machine's own root: dpkg runs with --root under
# fakeroot, as the unprivileged user "nobody" when the script runs as root,
# so a write outside the throwaway folder fails instead of happening.
# The package build folder: OV_PACKAGE_BUILD_DIR, else build/ when it is
# configured, else build-deb/.
set -euo pipefail
cd "$(dirname "$0")/../.."

fails=0
ok() { echo "  ok : $*"; }
ko() { echo "  ÉCHEC : $*"; fails=$((fails + 1)); }
check() { local what=$1; shift; if "$@"; then ok "$what"; else ko "$what"; fi; }
die() { echo "  ÉCHEC : $*"; exit 1; }

for tool in dpkg dpkg-deb fakeroot curl; do
  command -v "$tool" >/dev/null || die "outil absent : $tool (scripts/setup.sh l'installe)"
done
command -v useradd >/dev/null || [ -x /usr/sbin/useradd ] || die "useradd absent (paquet passwd)"

build=${OV_PACKAGE_BUILD_DIR:-}
if [ -z "$build" ]; then
  if [ -f build/CMakeCache.txt ]; then build=build; else build="build-deb"; fi
fi

work=$(mktemp -d /tmp/ov-paquet.XXXXXX)
server_pid=   # the process waited for: the server, or strace around it
server_main=  # the server itself
cleanup() {
  for p in $server_main $server_pid; do kill -KILL "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The state of the machine's own root, compared at the end.
real_root_state() {
  {
    getent passwd orvane || echo "pas d'utilisateur orvane"
    ls -ld /var/lib/orvane-serveur 2>&1 || true
    ls -l /usr/sbin/orvane-server /usr/lib/systemd/system/orvane-serveur.service 2>&1 || true
    dpkg-query -W -f='${Status} ${Version}\n' orvane-serveur 2>&1 || true
  } | sed 's/^/    /'
}
before=$(real_root_state)

echo "-- construction des paquets (dossier $build)"
v1=1.0.0
v2=1.0.1~essai
mkdir -p "$work/paquets"
deb1=$(scripts/package.sh --build-dir="$build" --version="$v1" --output="$work/paquets" | tail -n 1)
deb2=$(scripts/package.sh --build-dir="$build" --version="$v2" --output="$work/paquets" | tail -n 1)
check "paquet $v1 : $(basename "$deb1")" test "$(basename "$deb1")" = "orvane-serveur_${v1}_amd64.deb"
check "paquet $v2 : $(basename "$deb2")" test "$(basename "$deb2")" = "orvane-serveur_${v2}_amd64.deb"

# ---------------------------------------------------------------------------
echo "-- contenu du paquet (dpkg-deb)"
field() { dpkg-deb -f "$deb1" "$1"; }
check "Package: orvane-serveur" test "$(field Package)" = orvane-serveur
check "Version: $v1" test "$(field Version)" = "$v1"
check "Architecture: amd64" test "$(field Architecture)" = amd64
check "Maintainer renseigné" test -n "$(field Maintainer)"
check "Description renseignée" test -n "$(field Description)"
check "Section: net" test "$(field Section)" = net
deps=$(field Depends)
has_dep() { tr "," "\n" <<<"$deps" | sed "s/^ *//; s/ .*//" | grep -qxF "$1"; }
for d in libc6 libssl3 libcurl4 libstdc++6 passwd init-system-helpers; do
  check "Depends contient $d" has_dep "$d"
done
check "version $v2 plus récente que $v1" dpkg --compare-versions "$(dpkg-deb -f "$deb2" Version)" gt "$v1"

listing=$(dpkg-deb -c "$deb1")
files=$(awk '$1 !~ /^d/ { print $1, $2, $6 }' <<<"$listing" | sort)
expected=$(sort <<'EOF'
-rw-r--r-- root/root ./usr/lib/systemd/system/orvane-serveur.service
-rw-r--r-- root/root ./usr/share/doc/orvane-serveur/README.md
-rw-r--r-- root/root ./usr/share/doc/orvane-serveur/installation.md
-rwxr-xr-x root/root ./usr/sbin/orvane-server
EOF
)
if [ "$files" = "$expected" ]; then ok "fichiers, modes et propriétaires"; else
  ko "fichiers du paquet :"; echo "$files" | sed 's/^/      /'; fi
check "dossiers à root, 0755" test -z "$(awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")' <<<"$listing")"
check "rien sous /var ni /etc (les données ne sont pas dans le paquet)" \
  test -z "$(awk '$6 ~ /^\.\/(var|etc)\//' <<<"$listing")"
check "guide d'installation non vide" test "$(awk '$6 == "./usr/share/doc/orvane-serveur/installation.md" { print $3 }' <<<"$listing")" -gt 1000

mkdir -p "$work/ctl" "$work/x"
dpkg-deb -e "$deb1" "$work/ctl"
dpkg-deb -x "$deb1" "$work/x"
for s in postinst prerm postrm; do
  check "$s présent, 0755" test "$(stat -c %a "$work/ctl/$s" 2>/dev/null)" = 755
  check "$s : sh -n" sh -n "$work/ctl/$s"
  check "$s : /bin/sh, set -e" grep -q '^set -e' "$work/ctl/$s"
done
check "md5sums conformes" sh -c "cd '$work/x' && md5sum --quiet -c '$work/ctl/md5sums'"
check "binaire exécutable, bibliothèques trouvées" sh -c "! ldd '$work/x/usr/sbin/orvane-server' | grep -q 'not found'"

unit="$work/x/usr/lib/systemd/system/orvane-serveur.service"
key_of() { sed -n "s/^$1=//p" "$unit"; }
env_of() { sed -n "s/^Environment=$1=//p" "$unit"; }
check "unité : User=orvane" test "$(key_of User)" = orvane
check "unité : ExecStart=/usr/sbin/orvane-server" test "$(key_of ExecStart)" = /usr/sbin/orvane-server
check "unité : Restart=on-failure" test "$(key_of Restart)" = on-failure
check "unité : KillSignal=SIGTERM" test "$(key_of KillSignal)" = SIGTERM
check "unité : DATA_DIR sous /var/lib/orvane-serveur" test "$(env_of DATA_DIR)" = /var/lib/orvane-serveur/donnees_reseau
check "unité : clé de protection sous /var/lib/orvane-serveur" test "$(env_of XDG_CONFIG_HOME)" = /var/lib/orvane-serveur/.config
for k in NoNewPrivileges=yes ProtectSystem=strict ReadWritePaths=/var/lib/orvane-serveur ProtectHome=yes \
         PrivateTmp=yes UMask=0077 WantedBy=multi-user.target; do
  check "unité : $k" grep -qx "$k" "$unit"
done

echo "-- vérification de l'unité systemd"
if command -v systemd-analyze >/dev/null; then
  # ExecStart must name an existing program: the copy points at the binary
  # extracted from the package.
  mkdir -p "$work/unite"
  sed "s|^ExecStart=/usr/sbin/orvane-server$|ExecStart=$work/x/usr/sbin/orvane-server|" "$unit" \
    >"$work/unite/orvane-serveur.service"
  out=$(systemd-analyze verify --man=no "$work/unite/orvane-serveur.service" 2>&1) && rc=0 || rc=$?
  if [ $rc -eq 0 ] && [ -z "$out" ]; then ok "systemd-analyze verify : aucune remarque"; else
    ko "systemd-analyze verify ($rc) :"; echo "$out" | sed 's/^/      /'; fi
  exposure=$(systemd-analyze security --offline=yes "$work/unite/orvane-serveur.service" 2>/dev/null |
    sed -n 's/.*Overall exposure level for orvane-serveur.service: \([0-9.]*\).*/\1/p')
  check "exposition (systemd-analyze security) ${exposure:-?} ≤ 2.5" \
    awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 2.5) }'
else
  echo "  systemd-analyze absent : l'unité n'est pas vérifiée par systemd"
fi
if [ -d /run/systemd/system ]; then
  echo "  systemd tourne ici, mais le paquet n'est jamais installé sur la racine réelle :"
  echo "  le service n'est pas démarré par systemd ; le serveur installé est lancé à la main ci-dessous."
else
  echo "  systemd ne tourne pas dans cet environnement (pas de /run/systemd/system) :"
  echo "  le service n'est pas démarré par systemd ; le serveur installé est lancé à la main ci-dessous."
fi

# ---------------------------------------------------------------------------
echo "-- installation dans une racine jetable (dpkg --root, fakeroot)"
R="$work/racine"
mkdir -p "$R/var/lib/dpkg/info" "$R/var/lib/dpkg/updates" "$R/var/lib/dpkg/triggers" "$R/etc" "$R/var/log"
: >"$R/var/lib/dpkg/status"
: >"$R/var/lib/dpkg/available"
printf 'root:x:0:0:root:/root:/bin/bash\n' >"$R/etc/passwd"
printf 'root:x:0:\n' >"$R/etc/group"
printf 'root:*:19000:0:99999:7:::\n' >"$R/etc/shadow"
printf 'root:*::\n' >"$R/etc/gshadow"
cp "$deb1" "$deb2" "$work/"
deb1="$work/$(basename "$deb1")"
deb2="$work/$(basename "$deb2")"

as_user=()
if [ "$(id -u)" = 0 ]; then
  chown -R 65534:65534 "$work"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
chmod 0700 "$work"
clean_env=(env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME="$work" LANG=C.UTF-8)
# fakeroot keeps the owners the maintainer scripts set in one state file.
fr() { "${clean_env[@]}" "${as_user[@]}" fakeroot -i "$work/fakeroot.etat" -s "$work/fakeroot.etat" -- "$@"; }
: >"$work/fakeroot.etat"
[ "$(id -u)" = 0 ] && chown 65534:65534 "$work/fakeroot.etat"
pkg() {
  local log="$work/dpkg.sortie"
  if fr dpkg --root="$R" --log="$R/var/log/dpkg.log" --force-script-chrootless --force-depends "$@" >"$log" 2>&1; then
    return 0
  fi
  sed 's/^/      /' "$log"
  return 1
}
installed_version() { dpkg-query --admindir="$R/var/lib/dpkg" -W -f='${Status} ${Version}' orvane-serveur 2>/dev/null || true; }
owner_mode() { fr stat -c '%u:%g %a' "$1"; }

home="$R/var/lib/orvane-serveur"
if command -v apt-get >/dev/null; then
  # A simulation only (-s), as the unprivileged user: nothing is installed.
  sim=$("${clean_env[@]}" "${as_user[@]}" apt-get -s -o Debug::NoLocking=1 install "$deb1" 2>&1 || true)
  check "apt install ./$(basename "$deb1") : dépendances trouvées sur cette machine (simulation)" \
    grep -Eq "^Conf orvane-serveur \($v1 |orvane-serveur is already the newest version \($v1\)" <<<"$sim"
  grep -Eq "^Conf orvane-serveur|already the newest" <<<"$sim" || echo "$sim" | tail -n 15 | sed 's/^/      /'
fi
check "dpkg -i $v1" pkg -i "$deb1"
check "installé : $(installed_version)" test "$(installed_version)" = "install ok installed $v1"
check "binaire installé" test -x "$R/usr/sbin/orvane-server"
check "unité installée" test -f "$R/usr/lib/systemd/system/orvane-serveur.service"
pw=$(grep '^orvane:' "$R/etc/passwd" || true)
uid=$(cut -d: -f3 <<<"$pw")
gid=$(cut -d: -f4 <<<"$pw")
check "utilisateur système orvane créé ($pw)" test -n "$uid"
check "utilisateur système : uid < 1000" test "${uid:-1000}" -lt 1000
check "groupe orvane créé" grep -q "^orvane:x:$gid:" "$R/etc/group"
check "dossier personnel /var/lib/orvane-serveur" test "$(cut -d: -f6 <<<"$pw")" = /var/lib/orvane-serveur
check "pas de connexion (nologin)" test "$(cut -d: -f7 <<<"$pw")" = /usr/sbin/nologin
check "/var/lib/orvane-serveur à orvane, 0700" test "$(owner_mode "$home")" = "$uid:$gid 700"
check "service activé au démarrage (multi-user.target.wants)" \
  test "$(readlink "$R/etc/systemd/system/multi-user.target.wants/orvane-serveur.service")" = \
  /usr/lib/systemd/system/orvane-serveur.service

# ---------------------------------------------------------------------------
# The installed server, run as its unit runs it: the unit's environment with
# the throwaway root in front of its paths, its working folder, no new
# privileges; a random port below 32768, another one when it is taken.
# start_server traced: under strace, to compare its system calls and the
# files it touches with the unit's sandbox.
runs=0
start_server() {
  local bin="$R/usr/sbin/orvane-server" out="$work/sortie.$runs"
  local data cfg hom
  data="$R$(env_of DATA_DIR)" cfg="$R$(env_of XDG_CONFIG_HOME)" hom="$R$(env_of HOME)"
  local wrap=()
  [ "${1:-}" = traced ] && wrap=(strace -f -qq -s 4096 -o "$work/appels")
  runs=$((runs + 1))
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + RANDOM % 12000))
    : >"$out"
    (cd "$hom" && exec "${clean_env[@]}" HOME="$hom" XDG_CONFIG_HOME="$cfg" DATA_DIR="$data" \
      "${as_user[@]}" setpriv --no-new-privs "${wrap[@]}" "$bin" --port="$port" >"$out" 2>&1 </dev/null) &
    server_pid=$!
    server_main=$server_pid
    for _ in $(seq 1 600); do
      if grep -q "impossible d'écouter" "$out"; then break; fi
      if ! kill -0 "$server_pid" 2>/dev/null; then cat "$out"; die "le serveur installé s'est arrêté au démarrage"; fi
      if [ ${#wrap[@]} -gt 0 ]; then
        server_main=$(cat "/proc/$server_pid/task/$server_pid/children" 2>/dev/null | awk '{ print $1 }')
        [ -n "$server_main" ] || server_main=$server_pid
      fi
      if [ -f "$data/certificat.pem" ] &&
         curl -sf --cacert "$data/certificat.pem" -o /dev/null "https://127.0.0.1:$port/"; then
        banner="$out"
        return 0
      fi
      sleep 0.1
    done
    for p in $server_main $server_pid; do kill -KILL "$p" 2>/dev/null || true; done
    wait "$server_pid" 2>/dev/null || true
    server_pid='' server_main=''
    grep -q "impossible d'écouter" "$out" || { cat "$out"; die "le serveur installé ne répond pas"; }
  done
  die "aucun port libre trouvé"
}
# SIGTERM to the server; the status is the server's (strace returns it too).
stop_server() {
  kill -TERM "$server_main"
  local rc=0
  wait "$server_pid" || rc=$?
  server_pid='' server_main=''
  return $rc
}
net_key() { sed -n 's/^          \([A-Z0-9-]\{8,\}\)$/\1/p' "$banner" | head -n 1; }
call() { # method path [body]
  local args=(-s --cacert "$data/certificat.pem" -H "X-Cle: $key" -X "$1")
  [ $# -ge 3 ] && args+=(-H 'Content-Type: application/json' --data-binary "$3")
  curl "${args[@]}" "https://127.0.0.1:$port$2"
}

echo "-- serveur installé : démarrage, https, arrêt par SIGTERM"
data="$R$(env_of DATA_DIR)"
sealkey="$R$(env_of XDG_CONFIG_HOME)/orvane/cle_protection"
traced=
# (an allow list: one deny list, "~…", is not compared)
if command -v strace >/dev/null && [ -n "$(key_of SystemCallFilter)" ] &&
   [ "$(key_of SystemCallFilter | cut -c1)" != "~" ]; then traced=traced; fi
start_server $traced
ok "https sur 127.0.0.1:$port, certificat du serveur vérifié"
key=$(net_key)
check "bandeau avec la clé du réseau sur la sortie (pas un terminal) : $key" test -n "$key"
check "bandeau : dossier des données" grep -qF "   Données : $data   " "$banner"
mark="paquet-$RANDOM$RANDOM"
for store in nouveau ancien; do
  reply=$(call POST /$store/api/sync "{\"cid\":\"paquet\",\"since\":0,\"user\":\"essai\",\"ops\":[{\"p\":[\"paquet\",\"marque\"],\"v\":\"$mark-$store\"}]}")
  check "écriture acceptée (api/sync de $store)" grep -q '"rev":1' <<<"$reply"
done
bkpass="essai-$RANDOM$RANDOM"
reply=$(call POST /nouveau/api/bk/config "{\"pass\":\"$bkpass\",\"enabled\":true,\"everyMin\":30,\"keepLocal\":30,\"dir\":\"\"}")
check "mot de passe de sauvegarde réglé" grep -q '"hasPass":true' <<<"$reply"
reply=$(call POST /nouveau/api/bk/run)
check "sauvegarde faite dans le dossier des données" grep -q '"ok":true' <<<"$reply"
rc=0; stop_server || rc=$?
check "SIGTERM : statut 0" test $rc -eq 0
for store in nouveau ancien; do
  check "SIGTERM : $store.json sur le disque avec l'écriture" grep -qF "$mark-$store" "$data/$store.json"
done
check "journal du serveur : démarrage" grep -q "démarrage sur le port $port" "$data/serveur.log"
check "clé de protection sous /var/lib/orvane-serveur, 0600" test "$(stat -c %a "$sealkey" 2>/dev/null)" = 600
check "dossier de la clé de protection 0700" test "$(stat -c %a "$(dirname "$sealkey")")" = 700
check "dossier des données 0700" test "$(stat -c %a "$data")" = 700
check "clé du réseau scellée (pas en clair)" sh -c "test -f '$data/cle_reseau.scellee' && test ! -e '$data/cle_reseau.txt'"
bkcfg="$data/config_nouveau/sauvegarde_auto.json"
check "mot de passe de sauvegarde scellé, jamais en clair" \
  sh -c "grep -q '\"passEnc\": *\"ov1:' '$bkcfg' && ! grep -qF '$bkpass' '$bkcfg'"
check "fichier de sauvegarde chiffré" sh -c "ls '$data/sauvegardes_auto_nouveau/'OV_*.ovb >/dev/null"

if [ -n "$traced" ]; then
  # Every system call the server made (start-up, certificate, sealing, a
  # backup, SIGTERM) must be allowed by the unit's filter, or the service
  # would fail where this run worked.
  allowed=$(systemd-analyze syscall-filter 2>/dev/null | awk '
    function expand(name,   n, i, parts) {
      if (seen[name]++) return
      n = split(members[name], parts, " ")
      for (i = 1; i <= n; i++) if (parts[i] ~ /^@/) expand(parts[i]); else ok[parts[i]] = 1
    }
    /^@/ { group = $1; next }
    group != "" && NF && $1 !~ /^#/ { members[group] = members[group] " " $1 }
    END {
      n = split(filter, words, " ")
      for (i = 1; i <= n; i++) if (words[i] ~ /^@/) expand(words[i]); else ok[words[i]] = 1
      for (c in ok) print c
    }' filter="$(key_of SystemCallFilter)" | sort -u)
  used=$( { grep -oE '^[0-9]+ +[a-z_0-9]+\(' "$work/appels" | awk '{ sub(/\(/, "", $2); print $2 }'
            grep -oE '<\.\.\. [a-z_0-9]+ resumed' "$work/appels" | awk '{ print $2 }'; } | sort -u)
  outside=$(comm -23 <(echo "$used") <(echo "$allowed"))
  check "$(wc -l <<<"$used") appels système, tous dans SystemCallFilter=$(key_of SystemCallFilter)" \
    test -n "$allowed" -a -n "$used" -a -z "$outside"
  [ -z "$outside" ] || echo "      hors du filtre : $(echo $outside)"
  # ProtectSystem=strict, ReadWritePaths: every file or folder the server
  # created, wrote, renamed or removed is in its own folder (or in /tmp,
  # private to the service). ProtectHome, PrivateDevices: nothing read in the
  # users' homes, no device but the harmless ones.
  changed=$(grep -E '^[0-9]+ +(open|openat|creat|mkdir|mkdirat|rename|renameat|renameat2|link|linkat|symlink|symlinkat|unlink|unlinkat|rmdir|chmod|fchmodat|truncate)\(' "$work/appels" |
    awk '/^[0-9]+ +open(at)?\(/ && !/O_WRONLY|O_RDWR|O_CREAT/ { next } { print }' |
    grep -oE '"/[^"]*"' | tr -d '"' | sort -u || true)
  stray=$(while read -r f; do
    case $f in "$home" | "$home"/*) ;; "$work" | "$work"/*) echo "$f" ;; /tmp/* | /var/tmp/*) ;; ?*) echo "$f" ;; esac
  done <<<"$changed")
  check "fichiers écrits : tous sous /var/lib/orvane-serveur ($(grep -c . <<<"$changed"))" test -n "$changed" -a -z "$stray"
  [ -z "$stray" ] || echo "      hors du dossier du service : $(echo $stray)"
  touched=$(grep -oE '"/(home|root|run/user|dev)(/[^"]*)?"' "$work/appels" | tr -d '"' |
    grep -Evx '/dev/(null|zero|full|random|urandom|tty)' | sort -u || true)
  check "rien lu dans /home, /root, /dev" test -z "$touched"
  [ -z "$touched" ] || echo "      chemins : $(echo $touched)"
else
  echo "  strace absent : les appels système ne sont pas comparés au filtre de l'unité"
fi
sums() { (cd "$R" && sha256sum "${sealkey#"$R"/}" "${data#"$R"/}/cle_reseau.scellee" "${data#"$R"/}/nouveau.json" "${data#"$R"/}/certificat.pem"); }
sums_before=$(sums)
mode_before=$(owner_mode "$home")

# ---------------------------------------------------------------------------
echo "-- mise à jour vers $v2"
check "dpkg -i $v2" pkg -i "$deb2"
check "installé : $(installed_version)" test "$(installed_version)" = "install ok installed $v2"
check "données et clé de protection inchangées" test "$(sums)" = "$sums_before"
check "/var/lib/orvane-serveur : même propriétaire, 0700" test "$(owner_mode "$home")" = "$mode_before"
check "un seul utilisateur orvane" test "$(grep -c '^orvane:' "$R/etc/passwd")" = 1
check "toujours activé" test -L "$R/etc/systemd/system/multi-user.target.wants/orvane-serveur.service"
start_server
check "même clé du réseau après la mise à jour" test "$(net_key)" = "$key"
for store in nouveau ancien; do
  check "document $store retrouvé (api/state)" grep -qF "$mark-$store" <<<"$(call GET /$store/api/state)"
done
check "mot de passe de sauvegarde relu après la mise à jour" \
  grep -q '"hasPass":true' <<<"$(call GET /nouveau/api/bk/status)"
check "sauvegardes retrouvées" grep -q '"OV_' <<<"$(call GET /nouveau/api/bk/status)"
rc=0; stop_server || rc=$?
check "SIGTERM : statut 0" test $rc -eq 0
check "aucun secret illisible au redémarrage" sh -c "! grep -q 'illisible' '$data/serveur.log'"

# ---------------------------------------------------------------------------
echo "-- désinstallation, puis purge"
check "dpkg -r" pkg -r orvane-serveur
check "binaire retiré" test ! -e "$R/usr/sbin/orvane-server"
check "unité retirée" test ! -e "$R/usr/lib/systemd/system/orvane-serveur.service"
check "données gardées" grep -qF "$mark-nouveau" "$data/nouveau.json"
check "clé de protection gardée" test "$(sums)" = "$sums_before"
check "dpkg -P" pkg -P orvane-serveur
check "purge : /var/lib/orvane-serveur supprimé" test ! -e "$home"
check "purge : plus d'activation" test ! -e "$R/etc/systemd/system/multi-user.target.wants/orvane-serveur.service"
check "purge : paquet inconnu de dpkg" test -z "$(installed_version | grep ' installed ')"

after=$(real_root_state)
if [ "$after" = "$before" ]; then ok "racine réelle de la machine inchangée"; else
  ko "racine réelle changée :"; echo "$before"; echo "  -> après :"; echo "$after"; fi

if [ $fails -gt 0 ]; then
  echo "paquet : $fails échec(s)"
  exit 1
fi
echo "paquet : tout est vérifié (sauf le démarrage par systemd lui-même, voir plus haut)"
