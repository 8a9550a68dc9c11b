#!/usr/bin/env bash
# Installation data every later step expects: the configuration file at the
# fixed install path (GBK profile file, CR LF lines), and the system's
# software cryptographic providers in the registry.
set -euo pipefail
printf '[server]\r\nserverIP=\r\n[skin]\r\nflag=2\r\n[version]\r\nver=1.0\r\nlastTime=%s\r\n' \
  "$(date '+%Y-%m-%d %H:%M:%S')" > "$INSTALL/config/config.ini"
echo "installed programs:"
ls "$INSTALL" | grep -vE '\.(so|a)$' | sed 's/^/  /' || true
echo "configuration C:\\ORVA\\KestoClient\\config\\config.ini:"
sed 's/\r$//; s/^/  /' "$INSTALL/config/config.ini"
echo "the system's software cryptographic providers:"
"$INSTALL/csp-providers" register-system | sed 's/^/  /'
