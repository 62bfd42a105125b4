#!/usr/bin/env bash
# Makes stored archives with Debian's zip for the package reader's tests:
#   source/   a small version folder with its payload-manifest.json
#   stored.zip   zip -0 -r into a file (plain local headers, folder entries)
#   piped.zip    zip -0 -r into a pipe (sizes also in data descriptors, flag bit 3)
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out/source/data/sub" "$out/source/empty-folder"
cd "$out/source"
printf 'MZ stand-in for the game\n' > VelmoranSummit.exe
: > data/empty.bin
head -c 300000 /dev/urandom > data/sub/large.bin   # more than one copy chunk
printf 'ünïcode name\n' > 'data/ünï.txt'
printf 'plain text\r\n' > data/readme.txt
python3 - <<'PY'
import hashlib, json, os
records = []
for root, dirs, files in os.walk('.'):
    for name in sorted(files):
        path = os.path.relpath(os.path.join(root, name), '.').replace(os.sep, '/')
        data = open(path, 'rb').read()
        records.append({"path": path, "size": len(data), "sha256": hashlib.sha256(data).hexdigest()})
with open('payload-manifest.json', 'w', encoding='utf-8') as f:
    json.dump({"files": sorted(records, key=lambda r: r["path"])}, f, indent=2, ensure_ascii=False)
PY
zip -q -0 -r -X ../stored.zip .
zip -q -0 -r - . | cat > ../piped.zip
