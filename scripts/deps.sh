#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (as root), skipping
# the package index refresh when everything is already there.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config ccache zlib1g-dev libdeflate-dev libxml2-dev nettle-dev
      libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# A comma-decimal locale, so the tests can prove number text ignores the locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if ! command -v localedef >/dev/null || [ ! -d /usr/share/i18n/locales ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends locales >/dev/null
  fi
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 || true
fi
