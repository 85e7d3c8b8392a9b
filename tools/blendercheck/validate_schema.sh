#!/usr/bin/env bash
# validate_schema.sh FILE.dae...: checks written COLLADA documents against the
# COLLADA 1.4.1 schema that Debian's python3-collada ships, without the network
# (its import of the XML namespace schema is pointed at the local copy).
set -euo pipefail
resources=/usr/lib/python3/dist-packages/collada/resources
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sed 's#http://www.w3.org/2001/03/xml.xsd#xsd.xml#' "$resources/schema-1.4.1.xml" > "$scratch/schema.xsd"
cp "$resources/xsd.xml" "$scratch/"
xmllint --nonet --noout --schema "$scratch/schema.xsd" "$@"
