// A table row that stands for rows not drawn: the space they would take.
import './spacerRow.css';

export function spacerRow(key: string, height: number, span: number) {
  return (
    <tr key={key} className="vspacer" style={{ height }} aria-hidden="true">
      <td colSpan={span} />
    </tr>
  );
}
