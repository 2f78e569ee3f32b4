// Files the page's tests make for themselves.

// An archive of members { name, bytes } (names as Latin-1 bytes, so any
// stored byte can be given): a 32-bit count, 36-byte entries (offset, name
// padded with zeros), the end marker, then the members' bytes.
export function archiveOf(members) {
  const count = members.length + 1;
  const index = 4 + 36 * count;
  const out = Buffer.alloc(index + members.reduce((sum, m) => sum + m.bytes.length, 0));
  out.writeInt32LE(count, 0);
  let offset = index;
  members.forEach((member, i) => {
    out.writeUInt32LE(offset, 4 + 36 * i);
    Buffer.from(member.name, 'latin1').copy(out, 8 + 36 * i);
    Buffer.from(member.bytes).copy(out, offset);
    offset += member.bytes.length;
  });
  out.writeUInt32LE(offset, 4 + 36 * members.length);
  return out;
}
