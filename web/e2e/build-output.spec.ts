// The desktop program embeds the build output file by file, so its shape is
// checked here on the very build the browser specs run against.
import { expect, test } from '@playwright/test';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const outDir = join(dirname(fileURLToPath(import.meta.url)), '..', 'test-output', 'e2e-dist');

function walk(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? walk(path) : [relative(outDir, path).split('\\').join('/')];
  });
}

test.describe('build output', () => {
  test('holds exactly the page, the main script and its three lazy chunks, one style sheet and the three sample files', () => {
    const files = walk(outDir).sort();
    expect(files).toHaveLength(9);
    const patterns = [
      /^assets\/GlbViewer-[\w-]{8}\.js$/,
      /^assets\/answer-schemas-[\w-]{8}\.js$/,
      /^assets\/app-shell-[\w-]{8}\.js$/,
      /^assets\/index-[\w-]{8}\.css$/,
      /^assets\/index-[\w-]{8}\.js$/,
      /^fixtures\/showcase\/model\.glb$/,
      /^fixtures\/showcase\/scene\.qrn$/,
      /^fixtures\/showcase\/thumbnail\.png$/,
      /^index\.html$/,
    ];
    for (const pattern of patterns) expect(files.filter((file) => pattern.test(file)), String(pattern)).toHaveLength(1);
  });

  test('the start page loads one module script and one style sheet, with no inline code', () => {
    const html = readFileSync(join(outDir, 'index.html'), 'utf8');
    expect(html).toMatch(/^<!doctype html>/i);
    expect(html).toContain('<html lang="en">');
    expect(html).toContain('<meta charset="UTF-8" />');
    expect(html).toContain('<meta name="viewport" content="width=device-width, initial-scale=1.0" />');
    expect(html).toContain('<title>Brassmoor Launcher</title>');
    const scripts = [...html.matchAll(/<script\b[^>]*>([\s\S]*?)<\/script>/g)];
    expect(scripts).toHaveLength(1);
    expect(scripts[0][0]).toMatch(/^<script type="module" crossorigin src="\/assets\/index-[\w-]{8}\.js"><\/script>$/);
    const links = [...html.matchAll(/<link\b[^>]*>/g)].map((match) => match[0]);
    expect(links).toHaveLength(1);
    expect(links[0]).toMatch(/^<link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]{8}\.css">$/);
    expect(html.indexOf('<script')).toBeLessThan(html.indexOf('<link rel="stylesheet"'));
    expect(html).not.toMatch(/<style|\sstyle=/);
    const body = /<body>([\s\S]*)<\/body>/.exec(html)![1].trim();
    expect(body).toBe('<div id="root"></div>');
  });

  test('the lazy chunks are imported by name and share the main script', () => {
    const assets = readdirSync(join(outDir, 'assets'));
    const named = (prefix: string) => assets.find((name) => name.startsWith(prefix) && name.endsWith('.js'))!;
    const read = (name: string) => readFileSync(join(outDir, 'assets', name), 'utf8');
    const [main, shell, schemas, viewer] = ['index-', 'app-shell-', 'answer-schemas-', 'GlbViewer-'].map(named);
    // The main script loads the hub's screens and the answer schemas; the screens load the viewer.
    expect(read(main)).toContain(`./${shell}`);
    expect(read(main)).toContain(`./${schemas}`);
    expect(read(main)).not.toContain(`./${viewer}`);
    expect(read(shell)).toContain(`./${viewer}`);
    for (const chunk of [shell, schemas, viewer]) {
      expect(read(chunk), chunk).toMatch(new RegExp(`from\\s*"\\./${main.replace('.', '\\.')}"`));
    }
  });

  test('the main script holds neither the hub screens, the schema library nor the list virtualizer', () => {
    const assets = readdirSync(join(outDir, 'assets'));
    const main = readFileSync(join(outDir, 'assets', assets.find((name) => name.startsWith('index-') && name.endsWith('.js'))!), 'utf8');
    // Texts of the hub's pages and of zod's own error messages stay out of the first script.
    for (const text of ['Welcome back', 'Check for updates', 'Invalid input', 'scrollToIndex']) expect(main, text).not.toContain(text);
    expect(main).toContain('Starting the launcher...');
  });

  test('the sample files have the promised formats', () => {
    const scene = readFileSync(join(outDir, 'fixtures/showcase/scene.qrn'));
    expect(scene.subarray(0, 8).toString('latin1')).toBe('QUARNSCN');

    const glb = readFileSync(join(outDir, 'fixtures/showcase/model.glb'));
    expect(glb.subarray(0, 4).toString('latin1')).toBe('glTF');
    expect(glb.readUInt32LE(4)).toBe(2);
    expect(glb.readUInt32LE(8)).toBe(glb.length);
    const jsonLength = glb.readUInt32LE(12);
    expect(glb.readUInt32LE(16)).toBe(0x4e4f534a);
    const gltf = JSON.parse(glb.subarray(20, 20 + jsonLength).toString('utf8'));
    expect(glb.readUInt32LE(24 + jsonLength)).toBe(0x004e4942);
    expect(gltf.asset).toEqual({ version: '2.0', generator: 'quarn 0.3.0' });
    expect(gltf.nodes).toHaveLength(5);
    expect(gltf.meshes).toHaveLength(3);
    for (const absent of ['materials', 'images', 'textures', 'extensionsUsed', 'extensionsRequired', 'extensions']) {
      expect(gltf).not.toHaveProperty(absent);
    }

    const png = readFileSync(join(outDir, 'fixtures/showcase/thumbnail.png'));
    expect(png.subarray(0, 8)).toEqual(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
    expect(png.subarray(12, 16).toString('latin1')).toBe('IHDR');
    expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([1280, 800]);
    expect([png[24], png[25], png[28]]).toEqual([8, 2, 0]);
  });
});
