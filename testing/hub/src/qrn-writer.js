// Writes scene files of the scene tool for the published week: the magic
// "QUARNSCN", a little-endian u32 format version (1), a u32 payload length and
// a UTF-8 JSON payload naming the scene's objects. The launcher treats them as
// opaque bytes; the stand-in scene tool only needs a recognisable file.
export const QRN_MAGIC = Buffer.from('QUARNSCN', 'latin1');

export function writeQrn(scene) {
  const payload = Buffer.from(JSON.stringify(scene), 'utf8');
  const head = Buffer.alloc(8);
  head.writeUInt32LE(1, 0);
  head.writeUInt32LE(payload.length, 4);
  return Buffer.concat([QRN_MAGIC, head, payload]);
}
