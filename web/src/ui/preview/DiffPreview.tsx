// A changed file's diff shown as a preview over or beside the center: its
// staged, unstaged or untracked changes in the folder the Diff tab shows.
import { useTranslation } from "react-i18next";
import { diffFocus } from "../../diff/diffService";
import { untrackedFile } from "../../diff/gitPatch";
import { Spinner } from "../common";
import { FileList, FileName } from "../diff/FileList";
import { useDiffData } from "../diff/useDiffData";
import "../../styles/diff.css";

export function DiffPreview(props: { host: string; path: string; cwd?: string; conversation?: string | null }) {
  const { t } = useTranslation();
  const focus = diffFocus(props.host);
  const cwd = props.cwd ?? focus?.cwd ?? "";
  if (!cwd) return <p className="diff-note diff-preview-empty">{t("diff.noFolder")}</p>;
  return <DiffPreviewBody host={props.host} path={props.path} cwd={cwd} conversation={props.conversation !== undefined ? props.conversation : (focus?.conversation ?? null)} />;
}

function DiffPreviewBody({ host, path, cwd, conversation }: { host: string; path: string; cwd: string; conversation: string | null }) {
  const { t } = useTranslation();
  const data = useDiffData(host, cwd, { path });
  const { service, tree } = data;
  const body = () => {
    if (data.error) return <p className="diff-note diff-error">{data.error}</p>;
    if (service && !service.git) return <p className="diff-note">{t("diff.noGit")}</p>;
    if (!service || !tree) return <Spinner />;
    const staged = tree.staged.filter((f) => f.path === path);
    const unstaged = tree.unstaged.filter((f) => f.path === path);
    const untracked = tree.untracked.includes(path) ? [untrackedFile(path)] : [];
    if (staged.length + unstaged.length + untracked.length === 0) return <p className="diff-note">{t("diff.fileClean")}</p>;
    return (
      <>
        {staged.length > 0 && <h3 className="diff-preview-section">{t("diff.staged")}</h3>}
        {staged.length > 0 && <FileList files={staged} from={{ section: "staged" }} service={service} generation={data.generation} conversation={conversation} startOpen />}
        {unstaged.length > 0 && <h3 className="diff-preview-section">{t("diff.unstaged")}</h3>}
        {unstaged.length > 0 && <FileList files={unstaged} from={{ section: "unstaged" }} service={service} generation={data.generation} conversation={conversation} startOpen />}
        {untracked.length > 0 && <h3 className="diff-preview-section">{t("diff.untracked")}</h3>}
        {untracked.length > 0 && <FileList files={untracked} from="untracked" service={service} generation={data.generation} conversation={conversation} startOpen />}
      </>
    );
  };
  return (
    <div className="diff-preview" data-testid="diff-preview">
      <header className="diff-preview-head">
        <FileName path={path} />
        {data.loading && <Spinner size={11} />}
      </header>
      <div className="diff-preview-body">{body()}</div>
    </div>
  );
}
