// Just enough of the X11 protocol, spoken over the server's local socket, for
// what the X tools cannot give a test quickly or at all:
//  - the frames a window draws, from the DAMAGE extension, which reports
//    every drawing into the window, even one that leaves the same pixels
//    (a caret blinking unseen under another), which no screenshot shows;
//  - the pixels of a small box of a window (GetImage), read in a
//    millisecond where a screenshot tool takes a whole window and a process.
import { connect } from 'node:net';
import { atEnd } from './gui_harness.mjs';

const pad4 = (n) => (n + 3) & ~3;

// A frame is drawn in one go; drawings closer than this are one frame.
const SAME_FRAME_MS = 8;

function request(opcode, data, length) {
  const bytes = Buffer.alloc(length);
  bytes[0] = opcode;
  bytes[1] = data;
  bytes.writeUInt16LE(length / 4, 2);
  return bytes;
}

// A connection to `display` (':5'). Resolves to { watchFrames(window),
// brightness(window, box), close() }; windows are ids such as '0x1a00003'.
export function openX(display) {
  const socket = connect({ path: `/tmp/.X11-unix/X${display.replace(/^:/, '').split('.')[0]}` });
  atEnd(() => socket.destroy());
  let buffer = Buffer.alloc(0);
  let sequence = 0;  // of the last request sent, as the server counts (16 bits)
  let idBase = 0;
  let lastId = 0;
  let damageEvent = -1;
  const replies = [];         // requests waiting for a reply: { sequence, resolve, reject }
  const damages = new Map();  // damage id -> its watch
  let failed = null;
  let closing = false;

  const send = (bytes) => { sequence = (sequence + 1) & 0xffff; socket.write(bytes); return sequence; };
  const ask = (bytes) => {
    if (failed) return Promise.reject(failed);
    return new Promise((resolve, reject) => replies.push({ sequence: send(bytes), resolve, reject }));
  };
  const fail = (error) => {
    failed ??= error;
    for (const r of replies.splice(0)) r.reject(error);
  };
  const takeReply = (sequenceNumber) => {
    const at = replies.findIndex((r) => r.sequence === sequenceNumber);
    return at >= 0 ? replies.splice(at, 1)[0] : null;
  };

  function onMessage(message) {
    const kind = message[0] & 0x7f;
    if (kind === 0) {
      const error = new Error(`X error ${message[1]} for request ${message[10]}.${message.readUInt16LE(8)}`);
      const waiting = takeReply(message.readUInt16LE(2));
      if (waiting) waiting.reject(error); else fail(error);
    } else if (kind === 1) {
      takeReply(message.readUInt16LE(2))?.resolve(message);
    } else if (kind === damageEvent) {
      damages.get(message.readUInt32LE(8))?.(message);
    }
  }

  let opcodeOfDamage = null;
  async function damageOpcode() {
    if (opcodeOfDamage === null) {
      const name = Buffer.from('DAMAGE');
      const query = request(98, 0, 8 + pad4(name.length));  // QueryExtension
      query.writeUInt16LE(name.length, 4);
      name.copy(query, 8);
      const extension = await ask(query);
      if (!extension[8]) throw new Error('the X server has no DAMAGE extension');
      const version = request(extension[9], 0, 12);          // DamageQueryVersion 1.1, needed before any other
      version.writeUInt32LE(1, 4);
      version.writeUInt32LE(1, 8);
      await ask(version);
      damageEvent = extension[10];
      opcodeOfDamage = extension[9];
    }
    return opcodeOfDamage;
  }

  const x = {
    // Starts counting the frames drawn into `window`. Resolves to
    // { frames(), stop() }: frames() gives the server times (ms) of the
    // frames drawn since the count started.
    async watchFrames(window) {
      const opcode = await damageOpcode();
      const id = idBase | ++lastId;
      const create = request(opcode, 1, 16);                 // DamageCreate
      create.writeUInt32LE(id, 4);
      create.writeUInt32LE(Number(window), 8);
      create[12] = 0;                                        // RawRectangles: every drawing reported
      const times = [];
      const created = send(create);
      // The server reports the whole window as it creates the damage
      // object, in events numbered with DamageCreate; what counts is drawn
      // after, in events numbered with later requests.
      damages.set(id, (event) => { if (event.readUInt16LE(2) !== created) times.push(event.readUInt32LE(12)); });
      await ask(request(43, 0, 4));                          // GetInputFocus: a round trip that shows an error
      return {
        frames() {
          if (failed) throw failed;
          return times.filter((t, i) => i === 0 || t - times[i - 1] > SAME_FRAME_MS);
        },
        stop() {
          damages.delete(id);
          if (!failed && !socket.destroyed) {
            const destroy = request(opcode, 2, 8);           // DamageDestroy
            destroy.writeUInt32LE(id, 4);
            send(destroy);
          }
        },
      };
    },

    // The mean of the red, green and blue of every pixel of `box`
    // ({ x, y, width, height } in the window), from 0 to 1.
    async brightness(window, box) {
      const get = request(73, 2, 20);                        // GetImage, ZPixmap
      get.writeUInt32LE(Number(window), 4);
      get.writeInt16LE(box.x, 8);
      get.writeInt16LE(box.y, 10);
      get.writeUInt16LE(box.width, 12);
      get.writeUInt16LE(box.height, 14);
      get.writeUInt32LE(0xffffffff, 16);
      const image = await ask(get);
      const depth = image[1];
      if (depth !== 24 && depth !== 32) throw new Error(`a window of depth ${depth}`);
      let sum = 0;
      const pixels = image.subarray(32, 32 + 4 * box.width * box.height);  // B, G, R, unused
      for (let i = 0; i < pixels.length; i += 4) sum += pixels[i] + pixels[i + 1] + pixels[i + 2];
      return sum / (3 * 255 * box.width * box.height);
    },

    close() { closing = true; socket.destroy(); },
  };

  return new Promise((resolve, reject) => {
    let setUp = false;
    socket.on('error', (e) => { fail(e); reject(e); });
    socket.on('close', () => { if (!closing) fail(new Error('the X server closed the connection')); });
    socket.on('connect', () => {
      const hello = Buffer.alloc(12);
      hello.write('l', 0);           // little-endian
      hello.writeUInt16LE(11, 2);    // protocol 11.0, no authorisation
      socket.write(hello);
    });
    socket.on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      if (!setUp) {
        if (buffer.length < 8) return;
        const length = 8 + 4 * buffer.readUInt16LE(6);
        if (buffer.length < length) return;
        if (buffer[0] !== 1) {
          reject(new Error(`the X server refused the connection: ${buffer.subarray(8, 8 + buffer[1])}`));
          socket.destroy();
          return;
        }
        idBase = buffer.readUInt32LE(12);
        buffer = buffer.subarray(length);
        setUp = true;
        resolve(x);
      }
      while (buffer.length >= 32) {
        const length = (buffer[0] & 0x7f) === 1 ? 32 + 4 * buffer.readUInt32LE(4) : 32;
        if (buffer.length < length) return;
        const message = buffer.subarray(0, length);
        buffer = buffer.subarray(length);
        onMessage(message);
      }
    });
  });
}
