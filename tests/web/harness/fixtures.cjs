// Files the page's tests make for themselves (the core's tests in Node
// require this; the browser tests import it through fixtures.mjs).
'use strict';

// An archive of members { name, bytes }: a 32-bit count, 36-byte entries
// (offset, name padded with zeros), the end marker, then the members' bytes.
// A name is its bytes (an array or Buffer, for any code page) or a string
// of ASCII.
function archiveOf(members) {
  const count = members.length + 1;
  const index = 4 + 36 * count;
  const out = Buffer.alloc(index + members.reduce((sum, m) => sum + m.bytes.length, 0));
  out.writeInt32LE(count, 0);
  let offset = index;
  members.forEach((member, i) => {
    out.writeUInt32LE(offset, 4 + 36 * i);
    Buffer.from(member.name).copy(out, 8 + 36 * i);
    Buffer.from(member.bytes).copy(out, offset);
    offset += member.bytes.length;
  });
  out.writeUInt32LE(offset, 4 + 36 * members.length);
  return out;
}

// An archive of one-byte members with these names (their stored bytes).
function archiveOfNames(names) {
  return archiveOf(names.map((name) => ({ name, bytes: [0] })));
}

module.exports = { archiveOf, archiveOfNames };
