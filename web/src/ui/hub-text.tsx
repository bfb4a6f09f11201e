import type { ReactNode } from 'react';

/**
 * A text the hub supplied, isolated from the words around it: direction marks or
 * unclosed isolates inside it cannot reorder the interface's own sentence.
 */
export function HubText({ text, className }: { text: string; className?: string }) {
  return <bdi className={className}>{text}</bdi>;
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
