import type { ReactNode } from 'react';

const bidiControls = /[\u202A-\u202E\u2066-\u2069]/;
const PDF = '\u202C';
const PDI = '\u2069';

/**
 * The text with every embedding, override and isolate it opens closed at its end. The
 * browser isolates an element by wrapping its text in an isolate of its own, whose
 * closing mark an unclosed isolate in the text would take for its own, leaving an
 * override running on into the words after the element.
 */
export function closeBidiControls(text: string): string {
  if (!bidiControls.test(text)) return text;
  const open: ('embedding' | 'isolate')[] = [];
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code >= 0x202a && code <= 0x202e && code !== 0x202c) open.push('embedding');
    else if (code >= 0x2066 && code <= 0x2068) open.push('isolate');
    else if (code === 0x202c) {
      // A closing mark only ends an embedding opened inside the same isolate.
      if (open.at(-1) === 'embedding') open.pop();
    } else if (code === 0x2069) {
      const last = open.lastIndexOf('isolate');
      if (last >= 0) open.length = last;
    }
  }
  return text + open.reverse().map((kind) => (kind === 'embedding' ? PDF : PDI)).join('');
}

/**
 * A text the hub supplied, isolated from the words around it: direction marks or
 * unclosed isolates inside it cannot reorder the interface's own sentence.
 */
export function HubText({ text, className }: { text: string; className?: string }) {
  return <bdi className={className}>{closeBidiControls(text)}</bdi>;
}

/**
 * A model's or picture's title over "by {author}", each on one line cut with an
 * ellipsis; the full texts stay in the tooltips.
 */
export function TitleByline({
  title,
  author,
  titleClassName,
  bylineClassName,
  className = 'min-w-0 flex-1',
  children,
}: {
  title: string;
  author: string;
  titleClassName: string;
  bylineClassName: string;
  className?: string;
  children?: ReactNode;
}) {
  return (
    <div className={className}>
      <p title={title} className={`truncate ${titleClassName}`}>
        <HubText text={title} />
      </p>
      <p title={`by ${author}`} className={`truncate ${bylineClassName}`}>
        by <HubText text={author} />
      </p>
      {children}
    </div>
  );
}
